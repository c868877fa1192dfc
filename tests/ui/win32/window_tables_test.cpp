// The Win32 windows held to the tables both windows share: which handler
// each control's event reaches, which control each of the handlers' actions
// reads or changes, and the start values. The windows are made from the
// program's resources in this process as the program makes them, with a
// recorder in place of the upload's start and stop paths, and driven by
// window messages as a user's mouse and keyboard drive them.

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "serial/win32/win32_text.h"
#include "support/test_link.h"
#include "ui/common/upload_paths.h"
#include "ui/win32/control_settings.h"
#include "ui/win32/debuglog.h"
#include "ui/win32/main.h"
#include "ui/win32/posted_feedback.h"
#include "ui/win32/primdialog.h"
#include "ui/win32/resource.h"
#include "scripted_dialogs.h"
#include "window_under_test.h"

namespace {

class RecordingUploadPaths : public UploadPaths {
 public:
  void StartUpload() override { calls.push_back("start"); }
  void StopUpload() override { calls.push_back("stop"); }
  std::vector<std::string> calls;
};

// The main window's controls by their names in the form.
const std::map<std::string, int> kMainControls = {
    {"GroupBox1", IDC_GROUPBOX1},       {"GroupBox2", IDC_GROUPBOX2},
    {"GroupBox3", IDC_GROUPBOX3},       {"ComboBox1", IDC_COMBOBOX1},
    {"ComboBox2", IDC_COMBOBOX2},       {"CheckBox1", IDC_CHECKBOX1},
    {"CheckBox2", IDC_CHECKBOX2},       {"CheckBox3", IDC_CHECKBOX3},
    {"CheckBox4", IDC_CHECKBOX4},       {"CheckBox5", IDC_CHECKBOX5},
    {"SpeedButton1", IDC_SPEEDBUTTON1}, {"SpeedButton2", IDC_SPEEDBUTTON2},
    {"SpeedButton3", IDC_SPEEDBUTTON3}, {"SpeedButton4", IDC_SPEEDBUTTON4},
    {"Edit1", IDC_EDIT1},               {"ProgressBar1", IDC_PROGRESSBAR1},
    {"Button1", IDC_BUTTON1},           {"Button2", IDC_BUTTON2},
    {"Label1", IDC_LABEL1},             {"Label2", IDC_LABEL2},
    {"StatusBar1", IDC_STATUSBAR1},     {"OpenFailureHint", IDC_OPENFAILUREHINT},
};

// The primary basemap dialog's, after "Form3.".
const std::map<std::string, int> kDialogControls = {
    {"Label1", IDC_FORM3_LABEL1},         {"Label2", IDC_FORM3_LABEL2},  {"Label3", IDC_FORM3_LABEL3},
    {"RadioButton1", IDC_RADIOBUTTON1},   {"RadioButton2", IDC_RADIOBUTTON2},
    {"Button1", IDC_FORM3_BUTTON1},       {"Button2", IDC_FORM3_BUTTON2},
};

std::string WindowText(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8FromWide(text);
}

// The main window as the program makes it and shows it with no port given
// and none found (COM1..COM5 listed, the port search on), its log window
// and dialog hidden; the boxes and the file dialog scripted, the upload's
// paths recorded.
class Win32WindowUnderTest : public WindowUnderTest {
 public:
  Win32WindowUnderTest()
      : form1_(GetModuleHandleW(nullptr),
               MainWindowServices{state_, uploads_, feedback_, settings_, boxes_, files_,
                                  [] { return std::vector<std::string>{}; },
                                  [](const std::string& /*port*/) { return std::string(); },
                                  {}}) {
    ShowWindow(form1_.Handle(), SW_SHOW);
    SetForegroundWindow(form1_.Handle());
    Pump();
  }

  MainWindowActions& Actions() override { return form1_.Actions(); }
  void RouteEventsTo(MainWindowHandlers& handlers) override { form1_.RouteEventsTo(handlers); }

  // The mouse's press and release on the control: a button's own handling
  // (a check box toggles) and then its notification to the window.
  void Click(const std::string& control) override {
    SendMessageW(Find(control), BM_CLICK, 0, 0);
    Pump();
  }

  // The close button in the window's title bar.
  void Close(const std::string& window) override {
    SendMessageW(Find(window), WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
  }

  bool Checked(const std::string& control) override {
    return SendMessageW(Find(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  void SetChecked(const std::string& control, bool on) override {
    SendMessageW(Find(control), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  std::string Text(const std::string& control) override { return WindowText(Find(control)); }
  // Key by key into the field (a list's own edit field too), over its
  // whole text, as the keyboard does it.
  void Type(const std::string& control, const std::string& text) override {
    HWND field = Find(control);
    COMBOBOXINFO list{};
    list.cbSize = sizeof list;
    if (GetComboBoxInfo(field, &list) && list.hwndItem != nullptr) field = list.hwndItem;
    SendMessageW(field, EM_SETSEL, 0, -1);
    for (const wchar_t unit : WideFromUtf8(text)) SendMessageW(field, WM_CHAR, unit, 1);
    Pump();
  }
  std::vector<std::string> Items(const std::string& list) override {
    const HWND combo = Find(list);
    std::vector<std::string> items;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      std::wstring text(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
      text.resize(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
      items.push_back(Utf8FromWide(text));
    }
    return items;
  }
  int Selected(const std::string& list) override {
    return static_cast<int>(SendMessageW(Find(list), CB_GETCURSEL, 0, 0));
  }
  // The item set and the selection's change told to the window, as the
  // list does when the user picks from it.
  void Select(const std::string& list, int index) override {
    const HWND combo = Find(list);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    Pump();
  }
  bool Visible(const std::string& name) override { return IsWindowVisible(Find(name)) != FALSE; }
  int Progress() override {
    Pump();
    return static_cast<int>(SendMessageW(Find("ProgressBar1"), PBM_GETPOS, 0, 0));
  }
  // Posted by the feedback the worker reports through, and shown.
  void ReportOpenFailure(const PortOpenFailed& failure) override {
    feedback_.Notify(failure);
    Pump();
  }

  std::vector<std::string> TakeBoxes() override {
    std::vector<std::string> shown;
    shown.swap(boxes_.shown);
    return shown;
  }
  void AnswerNextBox(BoxAnswer answer) override { boxes_.answers.push_back(answer); }
  void PickNextFile(const std::string& name) override { files_.picks.push_back(WideFromUtf8(name)); }
  std::vector<std::string> TakeUploadCalls() override {
    std::vector<std::string> calls;
    calls.swap(uploads_.calls);
    return calls;
  }
  uint8_t PrimaryConfirm() override { return form1_.Form3().Rules().PrimaryConfirm; }
  void SetPrimaryConfirm(uint8_t answer) override { form1_.Form3().Rules().PrimaryConfirm = answer; }

 private:
  // The window or control by its name in the forms.
  HWND Find(const std::string& name) {
    if (name == "Form1") return form1_.Handle();
    if (name == "Form2") return form1_.Form2().Handle();
    if (name == "Form3") return form1_.Form3().Handle();
    const std::string dialog_prefix = "Form3.";
    if (name.rfind(dialog_prefix, 0) == 0) {
      const auto found = kDialogControls.find(name.substr(dialog_prefix.size()));
      if (found != kDialogControls.end()) return GetDlgItem(form1_.Form3().Handle(), found->second);
    } else if (const auto found = kMainControls.find(name); found != kMainControls.end()) {
      return form1_.Control(found->second);
    }
    ADD_FAILURE() << "no window or control named " << name;
    return nullptr;
  }

  // What was posted to the windows (the feedback among it), handled as the
  // program's message loop handles it.
  void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // The main window's close ends the program's loop: taken here, so
      // that the windows made after it in this thread pump theirs.
      if (message.message == WM_QUIT) continue;
      if (form1_.PreTranslate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  VirtualClock clock_{1000};
  ScriptedDevice device_{clock_};
  UploadState state_{device_};
  RecordingUploadPaths uploads_;
  PostedFeedback feedback_;
  ControlSettings settings_;
  ScriptedMessageBoxes boxes_;
  ScriptedFileChooser files_;
  TForm1 form1_;
};

std::unique_ptr<WindowUnderTest> MakeWindow() { return std::make_unique<Win32WindowUnderTest>(); }

void ExpectNone(const std::vector<std::string>& failures) {
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  EXPECT_TRUE(failures.empty());
}

TEST(Win32WindowTables, TheWindowsStartWithTheirCaptionsAndValues) { ExpectNone(CheckStartValues(MakeWindow)); }

TEST(Win32WindowTables, EachControlsEventReachesItsHandler) { ExpectNone(CheckWhichControlCallsWhat(MakeWindow)); }

TEST(Win32WindowTables, EachActionTouchesItsControl) { ExpectNone(CheckWhatEachActionTouches(MakeWindow)); }

}  // namespace
