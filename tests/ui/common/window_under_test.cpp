/*
 * Holds a main window, built by the factory the caller passes in, to one set of tables: what its
 * controls show at start, which handlers a click reaches, and what its actions read or change. Row
 * compares the values and adds a line of text for each mismatch, so a check runs on past a failure
 * and returns the whole list, empty when everything matches. Each click and each action gets a
 * window of its own, so no row depends on what an earlier one left behind.
 */
#include "window_under_test.h"

#include <sstream>

namespace {

using Names = std::vector<std::string>;

std::string Quoted(const Names& names) {
  std::string text = "{";
  // The opening brace makes the length 1, so a greater length means a name is already there and a
  // comma is due. COM1 and COM2 give {"COM1", "COM2"}, and an empty list gives {}.
  for (const std::string& name : names) text += (text.size() > 1 ? ", \"" : "\"") + name + "\"";
  return text + "}";
}

// Collects a row's failures under its name.
class Row {
 public:
  // Only a reference to the list is kept, so the list must outlive the Row.
  Row(std::vector<std::string>& failures, std::string name) : failures_(failures), name_(std::move(name)) {}
  template <typename T>
  void Equal(const char* what, const T& found, const T& expected) {
    // Both values share the type T, which is why callers wrap literals in std::string and cast
    // PrimaryConfirm to int. Equal values leave no trace in the list.
    if (found == expected) return;
    std::ostringstream text;
    text << name_ << ": " << what << " is " << Show(found) << ", expected " << Show(expected);
    failures_.push_back(text.str());
  }

 private:
  static std::string Show(const std::string& text) { return "\"" + text + "\""; }
  static std::string Show(const Names& names) { return Quoted(names); }
  // A plain character pointer would land in this overload, since the language prefers its
  // conversion to bool over building a std::string.
  static std::string Show(bool value) { return value ? "true" : "false"; }
  static std::string Show(int value) { return std::to_string(value); }
  static std::string Show(BoxAnswer answer) { return answer == BoxAnswer::Ok ? "OK" : "Cancel"; }

  std::vector<std::string>& failures_;
  std::string name_;
};

// A control is looked up by name. The "Form3." prefix tells the dialog's controls from those of
// the main window, which has a Label1 and a Button1 too.
struct Caption {
  const char* control;
  const char* text;
};

// Every caption and title as the forms define them, the blanks included.
constexpr Caption kCaptions[] = {
    {"Form1", "GPS serial upload"},
    {"GroupBox1", "Port Settings"},
    {"ComboBox1", "COM1"},
    {"ComboBox2", "1200"},
    {"CheckBox1", "Auto"},
    {"CheckBox2", "Auto"},
    {"SpeedButton3", "?"},
    {"SpeedButton4", "!"},
    {"GroupBox2", "Image to Upload"},
    {"Edit1", ""},
    {"SpeedButton1", "-----"},
    {"CheckBox3", "detail"},
    {"CheckBox4", "bsmap prim."},
    {"CheckBox5", "bsmap sec."},
    {"GroupBox3", "Transfer"},
    {"Button1", "Send"},
    {"Button2", "Terminate"},
    {"Label1", "Debug "},
    {"Label2", "Log"},
    {"SpeedButton2", ">>"},
    {"StatusBar1", ""},
    {"Form2", "Debug Log"},
    {"Form3", "Primary basemap upload"},
    {"Form3.Label1", "primary BASEMAP will be loaded,"},
    {"Form3.Label2", "be sure you have appropriate basemap image (in case to restore)"},
    {"Form3.Label3", "CONTINUE?"},
    {"Form3.RadioButton1", "Meridian GPS (MeriGreen/Yellow)"},
    {"Form3.RadioButton2", "map330, SporTrack MAP/Ppo, Meridian , Meridian Color"},
    {"Form3.Button1", "OK"},
    {"Form3.Button2", "Cancel"},
};

struct StartCheck {
  const char* control;
  bool checked;
};

// Of the three map kind boxes only "detail" starts checked, and with CheckBox1 on, the first Send
// searches every listed port.
constexpr StartCheck kStartChecks[] = {
    {"CheckBox1", true},  {"CheckBox2", true},  {"CheckBox3", true},          {"CheckBox4", false},
    {"CheckBox5", false}, {"Form3.RadioButton1", false}, {"Form3.RadioButton2", true},
};

struct Wiring {
  const char* control;
  // Both dialog buttons are expected to reach Button1Click, which is the handler of the main
  // window's Send button. Button2Click, Terminate's handler, must not appear for the dialog's
  // Cancel.
  Names handlers;  // reached, in order
  // Stays 0, no answer, for the rows that leave it out. The dialog's OK stores 1 and its Cancel 2.
  int answer = 0;  // the dialog's PrimaryConfirm after the click
};

// A click on each control, and the handlers it reaches. The "Auto" boxes
// have none: the search reads them when it runs. The dialog's buttons store
// their answer, then click Send.
const Wiring kWiring[] = {
    {"CheckBox1", {}},
    {"CheckBox2", {}},
    {"CheckBox3", {"CheckBox3Click"}},
    {"CheckBox4", {"CheckBox4Click"}},
    {"CheckBox5", {"CheckBox5Click"}},
    {"SpeedButton1", {"SpeedButton1Click"}},
    {"Button1", {"Button1Click"}},
    {"Button2", {"Button2Click"}},
    {"SpeedButton2", {"SpeedButton2Click"}},
    {"SpeedButton3", {"SpeedButton3Click"}},
    {"SpeedButton4", {"SpeedButton4Click"}},
    {"Form3.RadioButton1", {}},
    {"Form3.Button1", {"Button1Click"}, 1},
    {"Form3.Button2", {"Button1Click"}, 2},
};

struct ActionCase {
  const char* name;
  // `handlers` outlive the window, for the rows that route its events there.
  std::function<void(WindowUnderTest& window, RecordingHandlers& handlers, Row& row)> run;
};

// Indexed both by a MapKind's number and by its place in kMapKinds, so the enum, kMapKinds and
// this array must keep the same order.
const char* const kMapKindBoxes[] = {"CheckBox3", "CheckBox4", "CheckBox5"};

// Names outside ASCII go through each toolkit's own text type.
const std::string kImageName = "/maps/Gr\xC3\xBCn Karte \xE2\x84\x96" "1.img";

// The rows start from the values CheckStartValues checks, such as ">>" on SpeedButton2 and an
// empty Edit1, and set only what they need beyond that.
const ActionCase kActions[] = {
    {"ImageFileName reads Edit1",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       w.Type("Edit1", kImageName);
       row.Equal("the name read", w.Actions().ImageFileName(), kImageName);
     }},
    {"SetImageFileName fills Edit1",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       w.Actions().SetImageFileName(kImageName);
       row.Equal("Edit1", w.Text("Edit1"), kImageName);
       w.Actions().SetImageFileName("");
       row.Equal("Edit1 emptied", w.Text("Edit1"), std::string());
     }},
    {"ChooseImageFile asks the file dialog",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       w.PickNextFile(kImageName);
       row.Equal("the pick", w.Actions().ChooseImageFile(), kImageName);
       // One pick was scripted, so this second call finds none and counts as a cancelled dialog,
       // which gives an empty name.
       row.Equal("a cancel", w.Actions().ChooseImageFile(), std::string());
       // Choosing a file only returns its name; filling the field is a separate step,
       // SetImageFileName.
       row.Equal("Edit1 untouched", w.Text("Edit1"), std::string());
     }},
    {"SearchedPorts reads CheckBox1 and ComboBox1",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       w.SetChecked("CheckBox1", true);
       // An item is selected while the search is on to show that it doesn't narrow the list. Once
       // the search is off, the same index 2 gives COM3 alone.
       w.Select("ComboBox1", 2);
       row.Equal("with the search", w.Actions().SearchedPorts(), w.Items("ComboBox1"));
       w.SetChecked("CheckBox1", false);
       row.Equal("without it", w.Actions().SearchedPorts(), Names{"COM3"});
     }},
    {"A port name typed over the selected one unselects it, so that no other port is searched",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       w.SetChecked("CheckBox1", false);
       // A name no item has, and one that begins every item's.
       for (const std::string typed : {"COM7", "COM"}) {
         // Selects COM3 again for each typed name, so that there is a selection for the typing to
         // undo. "COM" would show a field that picks an item by its first letters.
         w.Select("ComboBox1", 2);
         w.Type("ComboBox1", typed);
         row.Equal("the field", w.Text("ComboBox1"), typed);
         row.Equal("the item selected", w.Selected("ComboBox1"), -1);
         row.Equal("the ports searched", w.Actions().SearchedPorts(), Names{});
       }
       // Typing must not add the name to the list either.
       row.Equal("the items", w.Items("ComboBox1"), Names{"COM1", "COM2", "COM3", "COM4", "COM5"});
     }},
    {"MapKindChecked reads CheckBox3 to CheckBox5",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       for (MapKind kind : kMapKinds) {
         // Checks one box and clears the other two, then reads all three kinds. Nine reads in all
         // show up any two boxes that are swapped.
         for (int i = 0; i < 3; ++i) w.SetChecked(kMapKindBoxes[i], kMapKinds[i] == kind);
         for (MapKind read : kMapKinds) {
           const std::string what = std::string("with ") + kMapKindBoxes[static_cast<int>(kind)] +
                                    " alone checked, the kind of " + kMapKindBoxes[static_cast<int>(read)];
           row.Equal(what.c_str(), w.Actions().MapKindChecked(read), read == kind);
         }
       }
     }},
    {"SetMapKindChecked sets its box alone, with no click",
     [](WindowUnderTest& w, RecordingHandlers& handlers, Row& row) {
       // Routed before the first change, so that any click raised by setting a box is recorded.
       w.RouteEventsTo(handlers);
       for (MapKind kind : kMapKinds) {
         for (const char* box : kMapKindBoxes) w.SetChecked(box, false);
         w.Actions().SetMapKindChecked(kind, true);
         for (int i = 0; i < 3; ++i) row.Equal(kMapKindBoxes[i], w.Checked(kMapKindBoxes[i]), kMapKinds[i] == kind);
         w.Actions().SetMapKindChecked(kind, false);
         row.Equal("unset", w.Checked(kMapKindBoxes[static_cast<int>(kind)]), false);
       }
       // Covers the whole loop, so setting a box through the test's own SetChecked must not reach
       // a handler either.
       row.Equal("handlers reached", handlers.calls, Names{});
     }},
    {"LogToggleCaption is SpeedButton2's caption",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       row.Equal("at start", w.Actions().LogToggleCaption(), std::string(">>"));
       w.Actions().SetLogToggleCaption("<<");
       row.Equal("SpeedButton2", w.Text("SpeedButton2"), std::string("<<"));
       row.Equal("read back", w.Actions().LogToggleCaption(), std::string("<<"));
     }},
    {"ShowLogWindow and HideLogWindow show and hide Form2, and LogWindowVisible follows it",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       row.Equal("at start", w.Actions().LogWindowVisible(), false);
       w.Actions().ShowLogWindow();
       row.Equal("Form2 shown", w.Visible("Form2"), true);
       row.Equal("read shown", w.Actions().LogWindowVisible(), true);
       // Form2 goes away here without HideLogWindow, so LogWindowVisible has to ask the window
       // itself; a flag kept by the show and hide actions would still say true.
       w.Close("Form2");  // its own close button
       row.Equal("read after its close", w.Actions().LogWindowVisible(), false);
       // Shown again first, since the close has already hidden Form2 and HideLogWindow would have
       // nothing to do.
       w.Actions().ShowLogWindow();
       w.Actions().HideLogWindow();
       row.Equal("Form2 hidden", w.Visible("Form2"), false);
       // Showing and hiding the log leaves the toggle's caption alone; a caller that wants "<<"
       // has to set it through SetLogToggleCaption.
       row.Equal("the caption untouched", w.Text("SpeedButton2"), std::string(">>"));
     }},
    {"ShowProgress moves ProgressBar1",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       w.Actions().ShowProgress(57);
       row.Equal("the bar", w.Progress(), 57);
     }},
    {"ShowBox shows a message box and gives its answer",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       w.AnswerNextBox(BoxAnswer::Cancel);
       row.Equal("the answer", w.Actions().ShowBox("Warning", "continue?", BoxButtons::OkCancel), BoxAnswer::Cancel);
       // No answer is scripted for this box, and one with only an OK button is expected to give
       // OK.
       row.Equal("the answer", w.Actions().ShowBox("Info", "done", BoxButtons::Ok), BoxAnswer::Ok);
       row.Equal("the boxes", w.TakeBoxes(), Names{"Warning: continue?", "Info: done"});
     }},
    {"PrimaryBasemapTest asks Form3",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       // The test doesn't wait for the user: with no answer stored it shows Form3 and returns
       // false at once.
       row.Equal("with no answer", w.Actions().PrimaryBasemapTest(), false);
       row.Equal("Form3 shown", w.Visible("Form3"), true);
       // Stands in for the dialog's OK. The next test returns true, hides Form3 and sets the
       // answer back to 0, so one OK serves for one upload.
       w.SetPrimaryConfirm(1);
       row.Equal("confirmed", w.Actions().PrimaryBasemapTest(), true);
       row.Equal("Form3 shown after", w.Visible("Form3"), false);
       row.Equal("the answer used up", static_cast<int>(w.PrimaryConfirm()), 0);
     }},
    {"ClearOpenFailureHint takes the hint away",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       w.SetChecked("CheckBox1", false);  // a port chosen by hand: its failure gets a hint
       w.ReportOpenFailure({"COM4", OpenFailure::NotFound, "No such file or directory"});
       row.Equal("the hint shown", w.Visible("OpenFailureHint"), true);
       w.Actions().ClearOpenFailureHint();
       row.Equal("the hint shown after", w.Visible("OpenFailureHint"), false);
       // The text has to go as well, not just the visibility, or the old failure would stay in the
       // hidden hint.
       row.Equal("its text", w.Text("OpenFailureHint"), std::string());
     }},
    {"ClickSend, ClickTerminate and ClickLogToggle reach their buttons' handlers",
     [](WindowUnderTest& w, RecordingHandlers& handlers, Row& row) {
       w.RouteEventsTo(handlers);
       w.Actions().ClickSend();
       w.Actions().ClickTerminate();
       w.Actions().ClickLogToggle();
       // The order matters too: Button1 is Send, Button2 is Terminate and SpeedButton2 is the log
       // toggle.
       row.Equal("handlers reached", handlers.calls, Names{"Button1Click", "Button2Click", "SpeedButton2Click"});
     }},
    {"StartWorker and StopWorker take the upload's start and stop paths",
     [](WindowUnderTest& w, RecordingHandlers&, Row& row) {
       w.Actions().StartWorker();
       w.Actions().StopWorker();
       row.Equal("paths taken", w.TakeUploadCalls(), Names{"start", "stop"});
     }},
};

}  // namespace

// One window serves for all these checks, because they only read and so can't disturb each other.
std::vector<std::string> CheckStartValues(const MakeWindowUnderTest& make) {
  std::vector<std::string> failures;
  const std::unique_ptr<WindowUnderTest> window = make();
  Row row(failures, "at program start");
  for (const Caption& caption : kCaptions) row.Equal(caption.control, window->Text(caption.control), std::string(caption.text));
  for (const StartCheck& check : kStartChecks) row.Equal(check.control, window->Checked(check.control), check.checked);
  row.Equal("ComboBox1's items", window->Items("ComboBox1"), Names{"COM1", "COM2", "COM3", "COM4", "COM5"});
  // Has to agree with the "COM1" in kCaptions, which is the text of item 0.
  row.Equal("ComboBox1's item selected", window->Selected("ComboBox1"), 0);
  row.Equal("ComboBox2's items", window->Items("ComboBox2"),
            Names{"1200", "4800", "9600", "19200", "57600", "115200"});
  row.Equal("ComboBox2's item selected", window->Selected("ComboBox2"), 0);
  row.Equal("ProgressBar1", window->Progress(), 1);
  row.Equal("Form2 shown", window->Visible("Form2"), false);
  row.Equal("Form3 shown", window->Visible("Form3"), false);
  row.Equal("OpenFailureHint shown", window->Visible("OpenFailureHint"), false);
  row.Equal("PrimaryConfirm", static_cast<int>(window->PrimaryConfirm()), 0);
  // Building the window must not put up a message box or start or stop an upload by itself.
  row.Equal("boxes shown", window->TakeBoxes(), Names{});
  row.Equal("upload paths taken", window->TakeUploadCalls(), Names{});
  return failures;
}

std::vector<std::string> CheckWhichControlCallsWhat(const MakeWindowUnderTest& make) {
  std::vector<std::string> failures;
  for (const Wiring& wiring : kWiring) {
    // Declared before the window, so it is destroyed after it and the window never holds a route
    // to handlers that are gone.
    RecordingHandlers handlers;
    const std::unique_ptr<WindowUnderTest> window = make();
    window->RouteEventsTo(handlers);
    window->Click(wiring.control);
    Row row(failures, std::string("a click on ") + wiring.control);
    row.Equal("handlers reached", handlers.calls, wiring.handlers);
    // Nothing but the handler acts: no box, no upload path.
    row.Equal("boxes shown", window->TakeBoxes(), Names{});
    row.Equal("upload paths taken", window->TakeUploadCalls(), Names{});
    // The recording handler doesn't run the real Send, so nothing uses the answer up and the 1 or
    // 2 stored by the dialog's button is still there to compare.
    row.Equal("PrimaryConfirm", static_cast<int>(window->PrimaryConfirm()), wiring.answer);
  }
  {
    // Closing the main window isn't a click, so it stands outside the table. The expected list
    // also requires that FormClose is reached just once.
    RecordingHandlers handlers;
    const std::unique_ptr<WindowUnderTest> window = make();
    window->RouteEventsTo(handlers);
    window->Close("Form1");
    Row(failures, "Form1 closed").Equal("handlers reached", handlers.calls, Names{"FormClose"});
  }
  return failures;
}

std::vector<std::string> CheckWhatEachActionTouches(const MakeWindowUnderTest& make) {
  std::vector<std::string> failures;
  for (const ActionCase& action : kActions) {
    RecordingHandlers handlers;
    const std::unique_ptr<WindowUnderTest> window = make();
    Row row(failures, action.name);
    // The handlers are only passed along here. A row that doesn't call RouteEventsTo leaves the
    // window's events as they are.
    action.run(*window, handlers, row);
  }
  return failures;
}
