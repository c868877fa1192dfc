// The main window's handlers on a window double: what each does to the
// controls, in order. Both windows route their events here; which control
// reaches which handler is the windows' own tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "domain/upload_state.h"
#include "support/test_link.h"
#include "ui/common/box_texts.h"
#include "ui/common/main_window_handlers.h"
#include "window_double.h"

namespace {

using Steps = std::vector<std::string>;

class HandlersTest : public testing::Test {
 protected:
  void SetUp() override {
    // A click on the toggle runs its handler, as in the windows.
    window_.on_log_toggle = [this] { rules_.SpeedButton2Click(); };
  }

  VirtualClock clock_;
  ScriptedDevice device_{clock_};
  UploadState state_{device_};
  WindowDouble window_;
  MainWindowRules rules_{state_, window_};
};

// Only the caption ">>" as a whole shows the log; any other, "<<" after
// the user closed the log window with its own button included, hides it.
TEST_F(HandlersTest, TheLogToggleGoesByItsWholeCaptionNotByTheWindow) {
  const struct {
    std::string caption;
    bool shown;
    std::string caption_after;
    bool shown_after;
  } cases[] = {
      {">>", false, "<<", true},  // the start
      {"<<", true, ">>", false},
      {"<<", false, ">>", false},  // closed by its own button: one click leaves it hidden
      {">>", true, "<<", true},
      {">> ", false, ">>", false},
      {">", false, ">>", false},
  };
  for (const auto& c : cases) {
    window_.log_caption = c.caption;
    window_.log_shown = c.shown;
    window_.steps.clear();
    rules_.SpeedButton2Click();
    EXPECT_EQ(window_.log_caption, c.caption_after) << "'" << c.caption << "'";
    EXPECT_EQ(window_.log_shown, c.shown_after) << "'" << c.caption << "'";
    EXPECT_EQ(window_.steps, (Steps{"read toggle", "toggle " + c.caption_after, c.shown_after ? "show log" : "hide log"}))
        << "'" << c.caption << "'";
  }
}

TEST_F(HandlersTest, ChoosingAFileFillsTheFieldAndClicksTheToggleTwiceWhileTheLogIsHidden) {
  const struct {
    const char* name;
    std::string pick;  // empty: cancelled
    std::string caption;
    bool shown;
    bool shown_after;
    int toggle_clicks;
  } cases[] = {
      {"hidden from the start: shown and hidden again", "/maps/a.img", ">>", false, false, 2},
      {"closed by its own button: shown again", "/maps/a.img", "<<", false, true, 2},
      {"shown: left alone", "/maps/a.img", "<<", true, true, 0},
      {"cancelled: the name emptied", "", ">>", false, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_.file_name = "/maps/chosen before.img";
    window_.picks.clear();
    if (!c.pick.empty()) window_.picks.push_back(c.pick);
    window_.log_caption = c.caption;
    window_.log_shown = c.shown;
    window_.steps.clear();
    rules_.SpeedButton1Click();
    EXPECT_EQ(window_.file_name, c.pick);
    EXPECT_EQ(window_.log_caption, c.caption);  // as it was
    EXPECT_EQ(window_.log_shown, c.shown_after);
    EXPECT_EQ(std::count(window_.steps.begin(), window_.steps.end(), "click toggle"), c.toggle_clicks);
    ASSERT_GE(window_.steps.size(), 3u);
    // The dialog first, its answer in the field, then the log window looked at.
    EXPECT_EQ(Steps(window_.steps.begin(), window_.steps.begin() + 3),
              (Steps{"file dialog", "file name '" + c.pick + "'", "read log shown"}));
  }
}

// The user's click has already changed the clicked box when its handler runs.
TEST_F(HandlersTest, AMapKindBoxCheckedUnchecksTheOtherTwoInOrderOneUncheckedNothing) {
  using Boxes = std::array<bool, 3>;  // detail, prim., sec.
  const struct {
    const char* name;
    Boxes before;
    MapKind clicked;
    Boxes after;
    Steps unchecked;
  } cases[] = {
      {"prim. from the start", {true, false, false}, MapKind::PrimaryBasemap, {false, true, false},
       {"detail off", "bsmap sec. off"}},
      {"sec. over prim.", {false, true, false}, MapKind::SecondaryBasemap, {false, false, true},
       {"detail off", "bsmap prim. off"}},
      {"detail over sec.", {false, false, true}, MapKind::Detail, {true, false, false},
       {"bsmap prim. off", "bsmap sec. off"}},
      {"detail clears both others", {false, true, true}, MapKind::Detail, {true, false, false},
       {"bsmap prim. off", "bsmap sec. off"}},
      {"prim. from none", {false, false, false}, MapKind::PrimaryBasemap, {false, true, false},
       {"detail off", "bsmap sec. off"}},
      {"detail unchecked leaves none", {true, false, false}, MapKind::Detail, {false, false, false}, {}},
      {"sec. unchecked leaves none", {false, false, true}, MapKind::SecondaryBasemap, {false, false, false}, {}},
      {"unchecking prim. leaves sec.", {false, true, true}, MapKind::PrimaryBasemap, {false, false, true}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_.detail = c.before[0];
    window_.primary = c.before[1];
    window_.secondary = c.before[2];
    window_.Box(c.clicked) = !window_.Box(c.clicked);  // the click
    window_.steps.clear();
    switch (c.clicked) {
      case MapKind::Detail: rules_.CheckBox3Click(); break;
      case MapKind::PrimaryBasemap: rules_.CheckBox4Click(); break;
      case MapKind::SecondaryBasemap: rules_.CheckBox5Click(); break;
    }
    EXPECT_EQ((Boxes{window_.detail, window_.primary, window_.secondary}), c.after);
    Steps expected{"read " + WindowDouble::BoxName(c.clicked)};
    expected.insert(expected.end(), c.unchecked.begin(), c.unchecked.end());
    EXPECT_EQ(window_.steps, expected);
  }
}

TEST_F(HandlersTest, TheOtherHandlersEachDoTheirOneThing) {
  using Buttons = std::vector<BoxButtons>;
  const struct {
    const char* name;
    void (MainWindowRules::*handler)();
    Steps steps;
    Buttons buttons;  // of the boxes shown
    bool repair_path_after = true;  // set before each
  } cases[] = {
      {"Terminate", &MainWindowRules::Button2Click, {"stop worker"}, {}},
      {"the window closed", &MainWindowRules::FormClose, {"stop worker"}, {}},
      {"the information box", &MainWindowRules::SpeedButton3Click, {"box Info: " + InformationText()},
       {BoxButtons::Ok}},
      // Cancelled while idle: the repair path is cleared, nothing is sent.
      {"the repair box", &MainWindowRules::SpeedButton4Click, {"box Repair mode: " + RepairText()},
       {BoxButtons::OkCancel}, false},
      {"Send with no file name", &MainWindowRules::Button1Click,
       {"progress 1", "read file name", "box Warning: File is not selected"}, {BoxButtons::Ok}},
      {"the window made", &MainWindowRules::FormCreate, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_.steps.clear();
    window_.box_buttons.clear();
    window_.file_name.clear();
    state_.RepairMode = true;
    (rules_.*c.handler)();
    EXPECT_EQ(window_.steps, c.steps);
    EXPECT_EQ(window_.box_buttons, c.buttons);
    EXPECT_EQ(state_.RepairMode, c.repair_path_after);
  }
  state_.UploadIdle = false;
  rules_.FormCreate();
  EXPECT_TRUE(state_.UploadIdle);
}

}  // namespace
