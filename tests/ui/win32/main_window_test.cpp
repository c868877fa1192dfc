// The Win32 windows made from the program's resources in this process and
// driven as a user (or a screen reader) would, by window messages to their
// standard controls: a whole upload against the test link's fake receiver,
// Terminate and Escape during the transfer, the primary basemap dialog's
// answers, the repair path, a port that does not open and its hint, and the
// port list: its rows with the devices' names, following a device that
// comes and goes; and the copy of the controls the worker reads. Which
// handler each control reaches and what each action touches are in the
// tables both windows share (window_tables_test.cpp).

#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "serial/runtime/stop_wait.h"
#include "serial/runtime/stop_signal.h"
#include "serial/win32/win32_text.h"
#include "support/test_link.h"
#include "ui/win32/debuglog.h"
#include "ui/win32/desktop_program.h"
#include "ui/win32/file_chooser.h"
#include "ui/win32/message_boxes.h"
#include "ui/win32/posted_feedback.h"
#include "ui/win32/primdialog.h"
#include "ui/win32/resource.h"
#include "scripted_dialogs.h"

namespace {

// Where a control is in its window's client area.
RECT PlaceIn(HWND window, HWND control) {
  RECT place{};
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

int Height(HWND window) {
  RECT frame{};
  GetWindowRect(window, &frame);
  return frame.bottom - frame.top;
}

std::string WindowText(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8FromWide(text);
}

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
  return bytes;
}

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    image_path_ = testing::TempDir() + "win32ui-image-" + std::to_string(GetCurrentProcessId()) + ".img";
    image_ = Pattern(2500);
    std::ofstream(image_path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    device_.AddPort("COM7");
    receiver_.Attach(device_);
    Make();
  }
  void TearDown() override {
    program_.reset();
    DeleteFileA(image_path_.c_str());
  }
  void Make() {
    program_ = std::make_unique<DesktopProgram>(GetModuleHandleW(nullptr), device_, clock_, boxes_, files_,
                                                [this] { return ports_found_; },
                                                [this](const std::string& name) {
                                                  const auto known = friendly_names_.find(name);
                                                  return known == friendly_names_.end() ? std::string()
                                                                                        : known->second;
                                                },
                                                given_ports_);
    ShowWindow(Form1(), SW_SHOW);
    SetForegroundWindow(Form1());
    Pump();
  }

  HWND Form1() { return program_->Form1().Handle(); }
  // The port list's items, in order.
  std::vector<std::string> PortItems() {
    std::vector<std::string> names;
    const int count = static_cast<int>(SendMessageW(Control(IDC_COMBOBOX1), CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t text[64] = {};
      SendMessageW(Control(IDC_COMBOBOX1), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      names.push_back(Utf8FromWide(text));
    }
    return names;
  }
  HWND Control(int id) { return program_->Form1().Control(id); }
  void Pump() { program_->PumpMessages(); }
  // Handles messages until `done` holds or 20 s have passed.
  template <typename Done>
  bool PumpUntil(Done done) {
    for (int i = 0; i < 4000; ++i) {
      Pump();
      if (done()) return true;
      Sleep(5);
    }
    return false;
  }
  // The run has ended and everything it said is on the screen.
  bool UploadOver() {
    const bool over = PumpUntil([this] { return program_->State().UploadIdle.load(); });
    Sleep(20);
    Pump();
    return over;
  }

  // What a user does: a click, a choice from a list, typing a name.
  void Click(int id) { SendMessageW(Control(id), BM_CLICK, 0, 0); }
  void Choose(int id, const std::string& item) {
    const HWND combo = Control(id);
    const LRESULT index = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(WideFromUtf8(item).c_str()));
    ASSERT_GE(index, 0) << item;
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(Form1(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  }
  void Type(int id, const std::string& text) {
    SendMessageW(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WideFromUtf8(text).c_str()));
  }
  // The simulator's port alone, and the image.
  void Prepare() {
    ports_found_ = {"COM7"};
    SendMessageW(Form1(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    Choose(IDC_COMBOBOX1, "COM7");
    Click(IDC_CHECKBOX1);
    Type(IDC_EDIT1, image_path_);
    Pump();
  }

  std::string Status() { return WindowText(Control(IDC_STATUSBAR1)); }
  bool Checked(int id) { return IsDlgButtonChecked(Form1(), id) == BST_CHECKED; }
  int Progress() { return static_cast<int>(SendMessageW(Control(IDC_PROGRESSBAR1), PBM_GETPOS, 0, 0)); }
  std::string LogText() { return Utf8FromWide(program_->Form1().Form2().Text()); }
  std::vector<std::string> LogLines() { return program_->Form1().Log().Lines(); }
  bool Logged(const std::string& line) {
    const std::vector<std::string> lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::string image_path_;
  Bytes image_;
  VirtualClock clock_{1000};
  ScriptedDevice device_{clock_};
  FakeReceiver receiver_;
  ScriptedMessageBoxes boxes_;
  ScriptedFileChooser files_;
  std::vector<std::string> ports_found_;
  std::map<std::string, std::string> friendly_names_;  // what Windows calls a port's device
  std::unique_ptr<DesktopProgram> program_;
  std::vector<std::string> given_ports_;  // --port
};

// The start values themselves are in the tables both windows share; here
// what only this window has: the copy the worker reads, the port box drawn
// by the window and the log window's memo.
TEST_F(MainWindowTest, AtStartTheWorkerReadsTheStartPortAndThePortBoxLooksLikeTheRateBox) {
  // COM1, which the field shows, is selected: an upload with the port
  // search turned off goes there.
  ControlSettings& worker = program_->WorkerSettings();
  EXPECT_EQ(worker.Item(ChoiceList::Ports, worker.ChosenIndex(ChoiceList::Ports)), "COM1");
  // The port list draws its own rows, and looks like the rate list beside it.
  const RECT port_box = PlaceIn(Form1(), Control(IDC_COMBOBOX1));
  const RECT rate_box = PlaceIn(Form1(), Control(IDC_COMBOBOX2));
  EXPECT_EQ(port_box.top, rate_box.top);
  EXPECT_EQ(port_box.bottom, rate_box.bottom);
  EXPECT_EQ(SendMessageW(Control(IDC_COMBOBOX1), CB_GETITEMHEIGHT, 0, 0),
            SendMessageW(Control(IDC_COMBOBOX2), CB_GETITEMHEIGHT, 0, 0));
  EXPECT_EQ(program_->Form1().Form2().Text(), L"");
}

// The worker reads a copy of the controls, which the window brings up to
// date on its own thread at each change: a user's click or choice, and what
// the handlers change themselves (a box another's click unchecks, a box set
// without a click, the file chosen).
TEST_F(MainWindowTest, TheWorkersCopyFollowsEachChangeOfTheControls) {
  ControlSettings& worker = program_->WorkerSettings();
  MainWindowActions& actions = program_->Form1().Actions();
  files_.picks = {WideFromUtf8(image_path_)};

  Click(IDC_CHECKBOX1);
  EXPECT_FALSE(worker.IsOn(Option::SearchEveryPort));
  Click(IDC_CHECKBOX2);
  EXPECT_FALSE(worker.IsOn(Option::SearchEveryRate));
  Click(IDC_CHECKBOX4);  // unchecks "detail"
  EXPECT_TRUE(worker.IsOn(Option::PrimaryBasemap));
  EXPECT_FALSE(worker.IsOn(Option::DetailedMap));
  actions.SetMapKindChecked(MapKind::PrimaryBasemap, false);
  EXPECT_FALSE(worker.IsOn(Option::PrimaryBasemap));
  actions.SetMapKindChecked(MapKind::SecondaryBasemap, true);
  EXPECT_TRUE(worker.IsOn(Option::SecondaryBasemap));
  Click(IDC_SPEEDBUTTON1);
  EXPECT_EQ(worker.ImageFile(), image_path_);
  Choose(IDC_COMBOBOX2, "9600");
  EXPECT_EQ(worker.Item(ChoiceList::Rates, worker.ChosenIndex(ChoiceList::Rates)), "9600");
  SendMessageW(GetDlgItem(program_->Form1().Form3().Handle(), IDC_RADIOBUTTON1), BM_CLICK, 0, 0);
  EXPECT_TRUE(worker.IsOn(Option::LegacyReceiver));
  // A port name typed over the one chosen: the worker has no port to open.
  Choose(IDC_COMBOBOX1, "COM3");
  COMBOBOXINFO box{};
  box.cbSize = sizeof box;
  ASSERT_TRUE(GetComboBoxInfo(Control(IDC_COMBOBOX1), &box));
  SendMessageW(box.hwndItem, EM_SETSEL, 0, -1);
  for (const wchar_t key : std::wstring(L"COM9")) SendMessageW(box.hwndItem, WM_CHAR, key, 1);
  Pump();
  EXPECT_EQ(worker.ChosenIndex(ChoiceList::Ports), -1);
}

TEST_F(MainWindowTest, AWholeUploadThroughTheControls) {
  Prepare();
  Click(IDC_BUTTON1);
  ASSERT_TRUE(UploadOver());

  // Three data frames and the end frame, the image in them in order.
  ASSERT_EQ(receiver_.frames.size(), 4u);
  EXPECT_EQ(receiver_.frames[0].size(), 1034u);
  EXPECT_EQ(receiver_.frames[1].size(), 1034u);
  EXPECT_EQ(receiver_.frames[2].size(), 464u);
  EXPECT_EQ(receiver_.frames[3].size(), 6u);
  for (size_t block = 0; block < 3; ++block) {
    const auto first = image_.begin() + static_cast<std::ptrdiff_t>(block * 1024);
    const auto last = block == 2 ? image_.end() : first + 1024;
    EXPECT_NE(std::search(receiver_.frames[block].begin(), receiver_.frames[block].end(), first, last),
              receiver_.frames[block].end())
        << block;
  }
  EXPECT_EQ(Status(), "Transmitted:2502 bytes");
  EXPECT_EQ(Progress(), 1);  // back at the start once the file is sent
  // The log window holds every line though it was never shown, the first
  // one empty.
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "");
  EXPECT_EQ(lines.back(), "Transmitted:2502 bytes");
  EXPECT_NE(LogText().find("Transmitted:2502 bytes"), std::string::npos);
  EXPECT_TRUE(boxes_.shown.empty());
}

// Terminate clicked and Escape pressed while a block waits to go out: the
// run ends at once with its message, and the end frame is the last thing
// on the wire.
TEST_F(MainWindowTest, TerminateOrEscapeDuringTheTransferEndsIt) {
  enum class How { Terminate, Escape };
  for (How how : {How::Terminate, How::Escape}) {
    SCOPED_TRACE(how == How::Terminate ? "Terminate" : "Escape");
    program_.reset();
    receiver_ = FakeReceiver{};
    receiver_.Attach(device_);
    // Ten full blocks: Escape is looked at before each full block.
    image_ = Pattern(10 * 1024 + 100);
    std::ofstream(image_path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    Make();
    Prepare();
    // The worker waits before the second data frame until it is stopped
    // (Terminate) or for a while (Escape is read before each block).
    std::atomic<bool> parked{false};
    device_.before_write = [&](const StopSignal* stop) {
      if (receiver_.data_frames_seen == 2 && !parked.exchange(true) && stop != nullptr) {
        PauseOrStop(how == How::Terminate ? kNoTimeLimit : std::chrono::microseconds(200'000), stop);
      }
    };
    Click(IDC_BUTTON1);
    ASSERT_TRUE(PumpUntil([&] { return parked.load(); }));
    // The bar has followed the blocks answered so far.
    EXPECT_TRUE(PumpUntil([&] { return Progress() > 1; }));
    if (how == How::Terminate) {
      Click(IDC_BUTTON2);
    } else {
      PostMessageW(Control(IDC_EDIT1), WM_KEYDOWN, VK_ESCAPE, 0);
    }
    ASSERT_TRUE(UploadOver());
    device_.before_write = nullptr;
    EXPECT_TRUE(Logged("Transfer teminated by user"));
    EXPECT_EQ(Status(), "Transfer teminated by user");
    ASSERT_FALSE(receiver_.frames.empty());
    EXPECT_EQ(receiver_.frames.back().size(), 6u);  // the end frame
    EXPECT_LT(receiver_.data_frames_seen, 5u);
    // Terminate sets the bar back; Escape ends the transfer where it was.
    if (how == How::Terminate) {
      EXPECT_EQ(Progress(), 1);
    }
  }
}

// "OK" with either family, and "Cancel": the dialog goes with the Send its
// button clicks, and only "OK" starts the upload, in the family's form.
TEST_F(MainWindowTest, ThePrimaryBasemapDialogsThreeAnswers) {
  struct Case {
    const char* name;
    int radio;
    int button;
    bool starts;
    bool byte_addressed;
  };
  const Case cases[] = {
      {"OK, older family", IDC_RADIOBUTTON1, IDC_FORM3_BUTTON1, true, true},
      {"OK, newer family", IDC_RADIOBUTTON2, IDC_FORM3_BUTTON1, true, false},
      {"Cancel", IDC_RADIOBUTTON2, IDC_FORM3_BUTTON2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.reset();
    receiver_ = FakeReceiver{};
    receiver_.legacy_erase = c.byte_addressed;
    receiver_.erase_ms = 100;
    receiver_.Attach(device_);
    Make();
    Prepare();
    const HWND form3 = program_->Form1().Form3().Handle();
    Click(IDC_CHECKBOX4);
    EXPECT_EQ(IsDlgButtonChecked(Form1(), IDC_CHECKBOX3), BST_UNCHECKED);
    Click(IDC_BUTTON1);
    Pump();
    // Asked first: nothing starts.
    EXPECT_TRUE(IsWindowVisible(form3));
    EXPECT_TRUE(program_->State().UploadIdle);
    EXPECT_TRUE(receiver_.frames.empty());

    SendMessageW(GetDlgItem(form3, c.radio), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(form3, c.button), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowVisible(form3));
    ASSERT_TRUE(UploadOver());
    if (!c.starts) {
      EXPECT_TRUE(receiver_.frames.empty());
      EXPECT_EQ(program_->Form1().Form3().Rules().PrimaryConfirm, PrimaryDialogRules::kNoAnswer);
      continue;
    }
    EXPECT_EQ(Status(), "Transmitted:2502 bytes");
    // The older family's form begins with the size frame.
    ASSERT_GE(receiver_.frames.size(), 4u);
    EXPECT_EQ(receiver_.frames.size(), c.byte_addressed ? 5u : 4u);
  }
}

// The repair box's "OK" sends at once to the port chosen; a port that does
// not open ends the run with its message and leaves the window usable.
TEST_F(MainWindowTest, TheRepairPathAndAPortThatDoesNotOpen) {
  Prepare();
  boxes_.answers = {BoxAnswer::Ok};
  receiver_.send_hello = true;
  Click(IDC_SPEEDBUTTON4);
  ASSERT_TRUE(UploadOver());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].rfind("Repair mode: This is to repair GPSR", 0), 0u);
  // No search: the port chosen went straight to 115200 (at each attempt) to
  // wait for the receiver's hello, and no version query went out.
  std::vector<std::string> settings;
  for (const auto& event : device_.events()) {
    if (event.what == "settings") settings.push_back(event.detail);
  }
  ASSERT_FALSE(settings.empty());
  for (const std::string& line : settings) EXPECT_NE(line.find("115200"), std::string::npos) << line;
  for (const auto& write : device_.writes()) EXPECT_EQ(write.baud, 115200u);
  EXPECT_FALSE(program_->State().RepairMode);  // used up by the run

  // The port list keeps a port that is no more: choose it and send.
  Click(IDC_SPEEDBUTTON4);  // answered Cancel: the repair mode is off again
  EXPECT_FALSE(program_->State().RepairMode);
  Choose(IDC_COMBOBOX1, "COM2");
  Click(IDC_BUTTON1);
  ASSERT_TRUE(UploadOver());
  const std::vector<std::string> lines = LogLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("COM2") != std::string::npos; }));
  EXPECT_EQ(Status(), "Cannot establish connection with GPS");
  // The port was chosen by hand: its failure comes with a hint.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("  hint: ", 0) == 0; }));
  // The window takes the next Send as before.
  EXPECT_TRUE(program_->State().UploadIdle);
}

// The hint for a port that did not open shows whole under the Transfer group,
// the window growing to hold it over the status line, until the next Send.
TEST_F(MainWindowTest, AnOpenFailureHintShowsWholeBesideTheStatusUntilTheNextSend) {
  const HWND hint = Control(IDC_OPENFAILUREHINT);
  const int own_height = Height(Form1());
  // The hint's lines at the label's width in its font: all must show.
  const auto text_height = [&] {
    const std::wstring text = WideFromUtf8(WindowText(hint));
    const RECT place = PlaceIn(Form1(), hint);
    RECT lines{0, 0, place.right - place.left, 0};
    const HDC dc = GetDC(hint);
    const HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(hint, WM_GETFONT, 0, 0)));
    DrawTextW(dc, text.c_str(), -1, &lines, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    SelectObject(dc, font);
    ReleaseDC(hint, dc);
    return static_cast<int>(lines.bottom);
  };
  const auto expect_whole = [&] {
    RECT client{};
    GetClientRect(Form1(), &client);
    const RECT place = PlaceIn(Form1(), hint);
    const RECT group = PlaceIn(Form1(), Control(IDC_GROUPBOX3));
    const RECT bar = PlaceIn(Form1(), Control(IDC_STATUSBAR1));
    EXPECT_TRUE(IsWindowVisible(hint));
    EXPECT_GE(place.left, 0);
    EXPECT_LE(place.right, client.right);
    EXPECT_GE(place.top, group.bottom);
    EXPECT_LE(place.bottom, bar.top);
    EXPECT_GE(place.bottom - place.top, text_height());
    EXPECT_EQ(bar.bottom, client.bottom);  // the status line went down with the window's edge
  };

  struct Case {
    const char* name;
    bool port_search;
    PortOpenFailed failure;
    const char* hint;  // empty: none
  };
  const Case cases[] = {
      {"a busy port", true,
       {"COM3", OpenFailure::Busy, "Access is denied."},
       "Access is denied.: another program holds the port (close it, or unplug the adapter and plug it in "
       "again)"},
      {"a network port that does not answer", false,
       {"rfc2217://gps.lan:4001", OpenFailure::NoAnswer, "no answer in 5 s"},
       "no answer in 5 s: check the address, that the machine is on and that no firewall drops the "
       "connection; a raw TCP port gives no Telnet answer: name it socket://"},
      {"a missing port chosen by hand", false,
       {"COM4", OpenFailure::NotFound, "The system cannot find the file specified."},
       "no such device"},
  };
  PostedFeedback feedback;
  feedback.SetWindow(Form1());
  int long_height = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (Checked(IDC_CHECKBOX1) != c.port_search) Click(IDC_CHECKBOX1);
    feedback.Notify(c.failure);
    Pump();
    EXPECT_EQ(WindowText(hint), c.hint);
    expect_whole();
    EXPECT_GT(Height(Form1()), own_height);
    if (std::string_view(c.hint).size() > 100) {
      long_height = std::max(long_height, Height(Form1()));
    } else {
      // A one-line hint after a longer one: the window shrinks to fit it.
      EXPECT_LT(Height(Form1()), long_height);
    }
  }

  // A missing port that the search only tried in its turn is not worth a
  // word: the hint shown stays as it was.
  Click(IDC_CHECKBOX1);
  feedback.Notify(PortOpenFailed{"COM6", OpenFailure::NotFound, "The system cannot find the file specified."});
  Pump();
  EXPECT_EQ(WindowText(hint), "no such device");
  feedback.SetWindow(nullptr);

  // The next Send takes it away, and the window is at its own size again.
  Prepare();
  Click(IDC_BUTTON1);
  EXPECT_FALSE(IsWindowVisible(hint));
  EXPECT_EQ(WindowText(hint), "");
  EXPECT_EQ(Height(Form1()), own_height);
  ASSERT_TRUE(UploadOver());
  EXPECT_EQ(Status(), "Transmitted:2502 bytes");

  // The whole way: a port chosen by hand that does not open.
  Choose(IDC_COMBOBOX1, "COM2");
  Click(IDC_BUTTON1);
  ASSERT_TRUE(UploadOver());
  EXPECT_EQ(Status(), "Cannot establish connection with GPS");
  EXPECT_EQ(WindowText(hint), "no such device");
  expect_whole();
  Choose(IDC_COMBOBOX1, "COM7");
  Click(IDC_BUTTON1);
  EXPECT_FALSE(IsWindowVisible(hint));
  ASSERT_TRUE(UploadOver());
  EXPECT_EQ(Height(Form1()), own_height);
}

// What Windows calls each port's device is drawn beside its name in the open
// list; the items, the field and the port the upload opens stay the names.
TEST_F(MainWindowTest, ThePortListShowsWhatWindowsCallsEachPortAndOpensItByName) {
  friendly_names_ = {{"COM1", "Communications Port (COM1)"}, {"COM7", "USB Serial Port (COM7)"}};
  ports_found_ = {"COM7"};
  SendMessageW(Form1(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  const PortList& ports = program_->Form1().Ports();
  ASSERT_EQ(ports.Items(), (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5", "COM7"}));
  const std::vector<std::string> details = {"Communications Port", "", "", "", "", "USB Serial Port"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ports.Detail(i), details[static_cast<size_t>(i)]) << i;

  // Each row drawn into a bitmap as the list draws it: the name in front,
  // the device's name (where one is known) in a column after the widest name.
  const HWND combo = Control(IDC_COMBOBOX1);
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, 400, 24);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  const HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0)));
  SIZE name{};
  GetTextExtentPoint32W(dc, L"COM7", 4, &name);
  SIZE widest_row{};
  GetTextExtentPoint32W(dc, L"COM7MMCommunications Port", 25, &widest_row);
  SelectObject(dc, old_font);
  const COLORREF background = GetSysColor(COLOR_WINDOW);
  const auto ink = [&](int index, int from, int to) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_COMBOBOX;
    item.CtlID = IDC_COMBOBOX1;
    item.itemID = static_cast<UINT>(index);
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = combo;
    item.hDC = dc;
    item.rcItem = RECT{0, 0, 400, 24};
    SendMessageW(Form1(), WM_DRAWITEM, IDC_COMBOBOX1, reinterpret_cast<LPARAM>(&item));
    for (int x = from; x < to; ++x) {
      for (int y = 0; y < 24; ++y) {
        if (GetPixel(dc, x, y) != background) return true;
      }
    }
    return false;
  };
  const int column = 2 + name.cx + 4;  // past the names, in the gap before the column
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(ink(i, 0, column)) << i;
    EXPECT_EQ(ink(i, column, 400), !details[static_cast<size_t>(i)].empty()) << i;
  }
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  // The open list is wide enough for its widest row, though the box is narrow.
  EXPECT_GE(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), widest_row.cx);

  // Chosen and sent: the field shows the name, and the upload opens the port by it.
  Choose(IDC_COMBOBOX1, "COM7");
  EXPECT_EQ(WindowText(combo), "COM7");
  Click(IDC_CHECKBOX1);
  Type(IDC_EDIT1, image_path_);
  Click(IDC_BUTTON1);
  ASSERT_TRUE(UploadOver());
  EXPECT_EQ(Status(), "Transmitted:2502 bytes");
  std::vector<std::string> opened;
  for (const auto& event : device_.events()) {
    if (event.what == "open" || event.what == "open-failed") opened.push_back(event.detail);
  }
  ASSERT_FALSE(opened.empty());
  for (const std::string& port : opened) EXPECT_EQ(port, "COM7");

  // Another adapter behind the same port: its row follows, the choice stays.
  friendly_names_["COM7"] = "Prolific USB-to-Serial Comm Port (COM7)";
  SendMessageW(Form1(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  EXPECT_EQ(ports.Detail(5), "Prolific USB-to-Serial Comm Port");
  EXPECT_EQ(WindowText(combo), "COM7");
  EXPECT_EQ(ports.Selected(), 5);
}

TEST_F(MainWindowTest, ThePortListFollowsADeviceThatComesAndGoesAndKeepsTheChoice) {
  const auto selected = [this] { return WindowText(Control(IDC_COMBOBOX1)); };
  const std::vector<std::string> defaults = {"COM1", "COM2", "COM3", "COM4", "COM5"};

  ports_found_ = {"COM3", "COM12"};
  SendMessageW(Form1(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  EXPECT_EQ(PortItems(), (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5", "COM12"}));
  Choose(IDC_COMBOBOX1, "COM12");

  ports_found_ = {"COM3"};  // pulled out: nothing selected
  SendMessageW(Form1(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
  EXPECT_EQ(PortItems(), defaults);
  EXPECT_EQ(SendMessageW(Control(IDC_COMBOBOX1), CB_GETCURSEL, 0, 0), CB_ERR);

  ports_found_ = {"COM12"};  // back: chosen again
  SendMessageW(Form1(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  EXPECT_EQ(selected(), "COM12");

  // Held still during an upload, brought up to date after it.
  program_->State().UploadIdle = false;
  ports_found_ = {"COM12", "COM20"};
  SendMessageW(Form1(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  EXPECT_EQ(PortItems().size(), 6u);
  program_->State().UploadIdle = true;
  ASSERT_TRUE(PumpUntil([&] { return PortItems().size() == 7u; }));
  EXPECT_EQ(selected(), "COM12");
}

// One entry per device, by the device a name opens and not by the name:
// \\.\COM3 is COM3, com12 is COM12.
TEST_F(MainWindowTest, ThePortListHoldsEachDeviceOnce) {
  ports_found_ = {"\\\\.\\COM3", "com12", "COM12"};
  SendMessageW(Form1(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  EXPECT_EQ(PortItems(), (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5", "com12"}));
}

// A port given on the command line is the port to use, as in the other
// window: selected under the name the list holds it by, no other searched.
TEST_F(MainWindowTest, APortGivenIsSelectedWithNoOtherSearched) {
  EXPECT_EQ(IsDlgButtonChecked(Form1(), IDC_CHECKBOX1), BST_CHECKED);  // none given
  for (const auto& [given, selected] : {std::pair<std::string, std::string>{"COM33", "COM33"},
                                        std::pair<std::string, std::string>{"\\\\.\\COM3", "COM3"}}) {
    SCOPED_TRACE(given);
    program_.reset();
    given_ports_ = {given};
    Make();
    EXPECT_EQ(WindowText(Control(IDC_COMBOBOX1)), selected);
    EXPECT_EQ(IsDlgButtonChecked(Form1(), IDC_CHECKBOX1), BST_UNCHECKED);
    ControlSettings& worker = program_->WorkerSettings();
    EXPECT_EQ(worker.Item(ChoiceList::Ports, worker.ChosenIndex(ChoiceList::Ports)), selected);
    EXPECT_FALSE(worker.IsOn(Option::SearchEveryPort));
  }
}

}  // namespace

// Send's checks, shared with the other window: a search over a raw TCP port
// and an image that cannot be sent are refused before any port opens.
TEST_F(MainWindowTest, SendRefusesASocketSearchAndAnImageThatCannotBeSentBeforeAnyPortOpens) {
  ports_found_ = {"socket://gps:7000"};
  SendMessageW(Form1(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  Type(IDC_EDIT1, image_path_);
  Pump();
  Click(IDC_BUTTON1);  // every listed port searched
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0],
            "Warning: socket://gps:7000 is a raw TCP port without line control: the search for the receiver and "
            "the switch to 115200 baud would never reach its far line. Use an rfc2217:// port for a whole upload, "
            "or the repair path with the receiver already in upload mode and the server's line at 115200 baud.");
  EXPECT_TRUE(program_->State().UploadIdle);

  const std::string missing = testing::TempDir() + "win32ui-no-such-image.img";
  Prepare();
  Type(IDC_EDIT1, missing);
  Pump();
  Click(IDC_BUTTON1);
  ASSERT_EQ(boxes_.shown.size(), 2u);
  EXPECT_EQ(boxes_.shown[1].rfind("Warning: " + missing + ": ", 0), 0u) << boxes_.shown[1];
  EXPECT_TRUE(program_->State().UploadIdle);
  EXPECT_TRUE(device_.events().empty());  // no port was opened
}

// Repair's "OK" while a search runs: the run ends first with its end frame,
// then the new run takes the repair path (the old code let the stop clear
// the flag, and a normal search ran instead).
TEST_F(MainWindowTest, RepairWhileAnUploadRunsEndsItFirstThenTakesTheRepairPath) {
  Prepare();
  std::atomic<bool> parked{false};
  device_.before_read = [&](const StopSignal* stop) {
    if (stop != nullptr && !parked.exchange(true)) PauseOrStop(kNoTimeLimit, stop);
  };
  Click(IDC_BUTTON1);
  ASSERT_TRUE(PumpUntil([&] { return parked.load(); }));
  boxes_.answers = {BoxAnswer::Ok};
  Click(IDC_SPEEDBUTTON4);
  ASSERT_TRUE(UploadOver());
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Transfer teminated by user"), 1);
  EXPECT_TRUE(Logged("Set  upload mode"));                 // the repair path
  EXPECT_FALSE(Logged("Set detailed map upload mode"));    // no normal search after it
  EXPECT_EQ(receiver_.commands_seen, 0);
  // The stopped run's end frame went out before the repair run's bytes.
  const Bytes end_frame{0x5B, 0, 0, 0, 0, 0x5D};
  const Bytes wire = device_.Wire();
  EXPECT_NE(std::search(wire.begin(), wire.end(), end_frame.begin(), end_frame.end()), wire.end());
}

// The session ends (log off, shut down) while an upload runs: the program
// goes without a close, and the receiver still gets its end frame.
TEST_F(MainWindowTest, TheSessionsEndStopsARunningUploadWithItsEndFrame) {
  Prepare();
  std::atomic<bool> parked{false};
  device_.before_write = [&](const StopSignal* stop) {
    if (receiver_.data_frames_seen == 1 && stop != nullptr && !parked.exchange(true)) {
      PauseOrStop(kNoTimeLimit, stop);
    }
  };
  Click(IDC_BUTTON1);
  ASSERT_TRUE(PumpUntil([&] { return parked.load(); }));
  SendMessageW(Form1(), WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(program_->State().UploadIdle);
  device_.before_write = nullptr;
  ASSERT_FALSE(receiver_.frames.empty());
  EXPECT_EQ(receiver_.frames.back().size(), 6u);
}

TEST_F(MainWindowTest, ThePortListHoldsNoMoreThanTheSearchCounts) {
  ports_found_.clear();
  for (int i = 20; i < 320; ++i) ports_found_.push_back("COM" + std::to_string(i));
  SendMessageW(Form1(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  const std::vector<std::string> items = program_->Form1().Ports().Items();
  ASSERT_EQ(items.size(), 255u);
  EXPECT_EQ(items.front(), "COM1");
  EXPECT_EQ(items.back(), "COM269");
}
