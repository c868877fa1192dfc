// The primary basemap dialog's exchange with Send: Send shows it and ends,
// its buttons store the answer and click Send, and that Send acts on it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "domain/upload_state.h"
#include "support/test_link.h"
#include "ui/common/primary_dialog.h"
#include "ui/common/send.h"
#include "window_double.h"

namespace {

using Steps = std::vector<std::string>;

// The dialog as the rules see it; its steps go into the window's list so
// the order of both shows.
class DialogDouble : public PrimaryDialogActions {
 public:
  explicit DialogDouble(WindowDouble& window) : window_(window) {}
  void ShowDialog() override {
    window_.steps.push_back("show dialog");
    shown = true;
  }
  void HideDialog() override {
    window_.steps.push_back("hide dialog");
    shown = false;
  }
  void ClickSend() override { window_.ClickSend(); }
  bool shown = false;

 private:
  WindowDouble& window_;
};

class PrimaryDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    image_ = testing::TempDir() + "/primary_dialog_" + std::to_string(getpid()) + ".img";
    std::ofstream(image_, std::ios::binary) << std::string(2500, 'p');
    window_.file_name = image_;
    window_.detail = false;
    window_.primary = true;
    window_.on_send = [this] { Send(state_, window_); };
    window_.on_primary_test = [this] { return rules_.PrimaryBasemapTest(); };
  }
  void TearDown() override { unlink(image_.c_str()); }

  int Starts() const { return static_cast<int>(std::count(window_.steps.begin(), window_.steps.end(), "start worker")); }

  VirtualClock clock_;
  ScriptedDevice device_{clock_};
  UploadState state_{device_};
  WindowDouble window_;
  DialogDouble dialog_{window_};
  PrimaryDialogRules rules_{dialog_};
  std::string image_;
};

TEST_F(PrimaryDialogTest, TheFirstSendAsksAndStartsNothingOkStartsTheUploadAndTheNextSendAsksAgain) {
  Send(state_, window_);
  EXPECT_TRUE(dialog_.shown);
  EXPECT_EQ(window_.steps.back(), "show dialog");
  EXPECT_EQ(Starts(), 0);
  EXPECT_EQ(rules_.PrimaryConfirm, PrimaryDialogRules::kNoAnswer);

  window_.steps.clear();
  rules_.Button1Click();
  // The button clicks Send; that Send hides the dialog and starts.
  EXPECT_EQ(window_.steps.front(), "send");
  EXPECT_NE(std::find(window_.steps.begin(), window_.steps.end(), "hide dialog"), window_.steps.end());
  EXPECT_FALSE(dialog_.shown);
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(rules_.PrimaryConfirm, PrimaryDialogRules::kNoAnswer);  // used up

  Send(state_, window_);
  EXPECT_TRUE(dialog_.shown);
  EXPECT_EQ(Starts(), 1);
}

TEST_F(PrimaryDialogTest, CancelHidesTheDialogStartsNothingAndTheNextSendAsksAgain) {
  Send(state_, window_);
  window_.steps.clear();
  rules_.Button2Click();
  EXPECT_EQ(window_.steps, (Steps{"send", "progress 1", "read file name", "read ports", "read bsmap sec.",
                                  "read bsmap prim.", "primary test", "hide dialog"}));
  EXPECT_FALSE(dialog_.shown);
  EXPECT_EQ(rules_.PrimaryConfirm, PrimaryDialogRules::kNoAnswer);

  Send(state_, window_);
  EXPECT_TRUE(dialog_.shown);
  EXPECT_EQ(Starts(), 0);
}

// The answer is used up only by a Send that reaches the dialog's test.
TEST_F(PrimaryDialogTest, AnOkThatSendDoesNotReachTheTestWithIsKeptAndTheDialogStays) {
  Send(state_, window_);

  // Twice with the name emptied: the missing-file box each time.
  window_.file_name.clear();
  window_.steps.clear();
  rules_.Button1Click();
  rules_.Button1Click();
  EXPECT_EQ(std::count(window_.steps.begin(), window_.steps.end(), "box Warning: File is not selected"), 2);
  EXPECT_TRUE(dialog_.shown);
  EXPECT_EQ(rules_.PrimaryConfirm, PrimaryDialogRules::kConfirmed);
  EXPECT_EQ(Starts(), 0);

  // With "detail" checked instead, Send starts a detailed map upload and
  // leaves the answer for the next primary basemap Send.
  window_.file_name = image_;
  window_.primary = false;
  window_.detail = true;
  rules_.Button1Click();
  EXPECT_EQ(Starts(), 1);
  EXPECT_TRUE(dialog_.shown);
  EXPECT_EQ(rules_.PrimaryConfirm, PrimaryDialogRules::kConfirmed);

  window_.primary = true;
  window_.detail = false;
  Send(state_, window_);
  EXPECT_EQ(Starts(), 2);
  EXPECT_FALSE(dialog_.shown);
  EXPECT_EQ(rules_.PrimaryConfirm, PrimaryDialogRules::kNoAnswer);
}

}  // namespace
