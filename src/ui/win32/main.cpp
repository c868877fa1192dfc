#include "ui/win32/main.h"

#include <commctrl.h>
#include <dbt.h>

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <variant>

#include "domain/open_failure_hint.h"
#include "domain/upload_state.h"
#include "serial/win32/win32_text.h"
#include "ui/win32/control_settings.h"
#include "ui/win32/debuglog.h"
#include "ui/win32/display_text.h"
#include "ui/win32/file_chooser.h"
#include "ui/win32/message_boxes.h"
#include "ui/win32/posted_feedback.h"
#include "ui/win32/primdialog.h"
#include "ui/win32/resource.h"
#include "ui/win32/window_messages.h"
#include "ui/common/map_kinds.h"
#include "ui/common/start_values.h"
#include "ui/common/upload_paths.h"
#include "upload/settings_model.h"

namespace {

// Tried again while an upload holds the port list still.
constexpr UINT_PTR kPortRefreshTimer = 1;

void AddItems(HWND combo, const std::vector<std::string>& items) {
  for (const std::string& item : items) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(item).c_str()));
  }
}

std::vector<std::string> ComboItems(HWND combo) {
  std::vector<std::string> items;
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    std::wstring text(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
    items.push_back(Utf8FromWide(text));
  }
  return items;
}

}  // namespace

TForm1::TForm1(HINSTANCE instance, MainWindowServices services) : services_(std::move(services)) {
  // The progress bar and the status bar are common controls: their classes
  // must be registered before the window is made from its template.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_FORM1), nullptr, DialogProc,
                               reinterpret_cast<LPARAM>(this));
  const HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_GPSUPLOAD));
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  SetWindowPos(window_, nullptr, 269, 110, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT frame{};
  GetWindowRect(window_, &frame);
  height_ = frame.bottom - frame.top;
  RECT client{};
  GetClientRect(window_, &client);
  client_height_ = client.bottom;

  // The start values; the port and its search once the port list is
  // filled (below).
  const StartValues start = WindowStartValues();
  AddItems(Control(IDC_COMBOBOX2), SettingsModel::DefaultRates());
  SendMessageW(Control(IDC_COMBOBOX2), CB_SETCURSEL, static_cast<WPARAM>(start.rate_index), 0);
  SetChecked(IDC_CHECKBOX2, start.search_every_rate);
  for (MapKind kind : kMapKinds) {
    SetChecked(MapKindBox(kind), kind == start.kind);
  }
  SendMessageW(Control(IDC_PROGRESSBAR1), PBM_SETRANGE32, 0, start.progress_range);
  SendMessageW(Control(IDC_PROGRESSBAR1), PBM_SETPOS, static_cast<WPARAM>(start.progress), 0);

  // The port list draws its own rows (a port's name, then its device's):
  // its rows as tall as the rate list's, and its box too. The field's
  // height is set until the box matches: systems differ in what they add
  // to the height given (Wine adds a frame the height read back holds).
  const HWND port_box = Control(IDC_COMBOBOX1);
  const HWND rate_box = Control(IDC_COMBOBOX2);
  SendMessageW(port_box, CB_SETITEMHEIGHT, 0, SendMessageW(rate_box, CB_GETITEMHEIGHT, 0, 0));
  const auto box_height = [](HWND box) {
    RECT place{};
    GetWindowRect(box, &place);
    return static_cast<int>(place.bottom - place.top);
  };
  auto field = static_cast<int>(SendMessageW(port_box, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
  for (int tries = 0; tries < 3 && box_height(port_box) != box_height(rate_box); ++tries) {
    field += box_height(rate_box) - box_height(port_box);
    SendMessageW(port_box, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
  }
  ports_ = std::make_unique<PortList>(Control(IDC_COMBOBOX1), services_.state, services_.given_ports,
                                      services_.port_lister, services_.port_describer);
  ports_->Refresh();
  // The port given last on the command line is the one to use; without
  // one, the start port with every port searched.
  const PortChoice choice = StartPortChoice(ComboItems(port_box), services_.given_ports);
  ports_->Keep(choice.selected);
  SendMessageW(port_box, CB_SETCURSEL,
               SendMessageW(port_box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(WideFromUtf8(choice.selected).c_str())),
               0);
  SetChecked(IDC_CHECKBOX1, choice.search_every_port);
  rules_ = std::make_unique<MainWindowRules>(services_.state, static_cast<MainWindowActions&>(*this));
  handlers_ = rules_.get();
  handlers_->FormCreate();
  form2_ = std::make_unique<TForm2>(instance, log_);
  form3_ = std::make_unique<TForm3>(
      instance, [this] { Click(IDC_BUTTON1); },
      [this](bool legacy) { services_.settings.Copy().SetOn(Option::LegacyReceiver, legacy); });
  CopyAll();
  services_.settings.SetWindow(window_);
  services_.feedback.SetWindow(window_);
}

TForm1::~TForm1() {
  services_.feedback.SetWindow(nullptr);
  services_.settings.SetWindow(nullptr);
  form3_.reset();
  form2_.reset();
  if (window_ != nullptr) DestroyWindow(window_);
  // What was posted and not shown is let go.
  MSG message;
  while (PeekMessageW(&message, nullptr, kFeedbackMessage, kFeedbackMessage, PM_REMOVE)) {
    delete reinterpret_cast<FeedbackItem*>(message.lParam);
  }
}

void TForm1::SetChecked(int id, bool on) { CheckDlgButton(window_, id, on ? BST_CHECKED : BST_UNCHECKED); }

std::wstring TForm1::Text(int id) const {
  const HWND control = Control(id);
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

void TForm1::Click(int id) {
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Control(id)));
}

void TForm1::CopyControl(int id) {
  SettingsModel& copy = services_.settings.Copy();
  switch (id) {
    case IDC_CHECKBOX1: copy.SetOn(Option::SearchEveryPort, Checked(id)); break;
    case IDC_CHECKBOX2: copy.SetOn(Option::SearchEveryRate, Checked(id)); break;
    case IDC_CHECKBOX3: copy.SetOn(Option::DetailedMap, Checked(id)); break;
    case IDC_CHECKBOX4: copy.SetOn(Option::PrimaryBasemap, Checked(id)); break;
    case IDC_CHECKBOX5: copy.SetOn(Option::SecondaryBasemap, Checked(id)); break;
    case IDC_EDIT1: copy.SetImageFile(Utf8FromWide(Text(IDC_EDIT1))); break;
    case IDC_COMBOBOX1:
    case IDC_COMBOBOX2: {
      const ChoiceList list = id == IDC_COMBOBOX1 ? ChoiceList::Ports : ChoiceList::Rates;
      copy.SetItems(list, ComboItems(Control(id)));
      copy.Choose(list, static_cast<int>(SendMessageW(Control(id), CB_GETCURSEL, 0, 0)));
      break;
    }
    default: break;
  }
}

void TForm1::CopyAll() {
  for (int id : {IDC_CHECKBOX1, IDC_CHECKBOX2, IDC_CHECKBOX3, IDC_CHECKBOX4, IDC_CHECKBOX5, IDC_EDIT1,
                 IDC_COMBOBOX1, IDC_COMBOBOX2}) {
    CopyControl(id);
  }
  services_.settings.Copy().SetOn(
      Option::LegacyReceiver, IsDlgButtonChecked(form3_->Handle(), IDC_RADIOBUTTON1) == BST_CHECKED);
}

void TForm1::ShowOpenFailureHint(const std::string& hint) {
  const HWND label = Control(IDC_OPENFAILUREHINT);
  const HWND status = Control(IDC_STATUSBAR1);
  if (hint.empty() && !IsWindowVisible(label)) return;
  int height = height_;
  if (hint.empty()) {
    ShowWindow(label, SW_HIDE);
    SetWindowTextW(label, L"");
  } else {
    const std::wstring text = DisplayText(hint);
    SetWindowTextW(label, text.c_str());
    const auto place_of = [this](HWND control) {
      RECT place{};
      GetWindowRect(control, &place);
      MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
      return place;
    };
    const RECT place = place_of(label);
    const RECT group = place_of(Control(IDC_GROUPBOX3));
    const RECT bar = place_of(status);
    // The lines the label breaks the text into, in its own font and width.
    RECT lines{0, 0, place.right - place.left, 0};
    const HDC dc = GetDC(label);
    const HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    DrawTextW(dc, text.c_str(), -1, &lines,
              DT_CALCRECT | DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    SelectObject(dc, font);
    ReleaseDC(label, dc);
    RECT gap{0, 0, 0, 2};  // dialog units
    MapDialogRect(window_, &gap);
    const int top = group.bottom + gap.bottom;
    SetWindowPos(label, nullptr, place.left, top, place.right - place.left, lines.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Below the label a gap, then the status line as tall as before.
    const int needed = top + lines.bottom + gap.bottom + (bar.bottom - bar.top);
    height = height_ + std::max(0, needed - client_height_);
    ShowWindow(label, SW_SHOWNA);
  }
  // Minimised (the user may wait for the upload elsewhere), the window gets
  // its new height for when it is restored.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(window_, &placement);
  placement.rcNormalPosition.bottom = placement.rcNormalPosition.top + height;
  if (IsIconic(window_)) {
    placement.showCmd = SW_SHOWMINNOACTIVE;
    SetWindowPlacement(window_, &placement);
  } else {
    SetWindowPos(window_, nullptr, 0, 0, placement.rcNormalPosition.right - placement.rcNormalPosition.left,
                 height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The status bar keeps to the bottom edge when told the window's size changed.
  SendMessageW(status, WM_SIZE, 0, 0);
}

void TForm1::PortNameTyped() {
  // A port name typed over the selected one unselects it, the typed text
  // staying in the field: the upload must not go to a port other than the
  // one the field shows (the box itself selects an item the typed text
  // begins, "COM" selecting COM1), nor a later refresh select the old one
  // again. The worker's copy follows at once.
  const HWND box = Control(IDC_COMBOBOX1);
  int selected = ports_->Selected();
  if (selected >= 0) {
    const std::wstring typed = Text(IDC_COMBOBOX1);
    if (Utf8FromWide(typed) != ports_->Items()[static_cast<size_t>(selected)]) {
      DWORD start = 0;
      DWORD end = 0;
      SendMessageW(box, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);  // empties the field
      SetWindowTextW(box, typed.c_str());
      SendMessageW(box, CB_SETEDITSEL, 0, MAKELPARAM(start, end));
      selected = -1;
    }
  }
  if (selected < 0) {
    ports_->Keep({});
  } else {
    ports_->Chosen();
  }
  CopyControl(IDC_COMBOBOX1);
}

void TForm1::RefreshPorts() {
  if (ports_->Refresh()) {
    KillTimer(window_, kPortRefreshTimer);
    CopyControl(IDC_COMBOBOX1);
  } else {
    SetTimer(window_, kPortRefreshTimer, 500, nullptr);
  }
}

int TForm1::MapKindBox(MapKind kind) {
  switch (kind) {
    case MapKind::Detail: return IDC_CHECKBOX3;
    case MapKind::PrimaryBasemap: return IDC_CHECKBOX4;
    case MapKind::SecondaryBasemap: break;
  }
  return IDC_CHECKBOX5;
}

std::string TForm1::ImageFileName() { return Utf8FromWide(Text(IDC_EDIT1)); }

void TForm1::SetImageFileName(const std::string& name) {
  SetWindowTextW(Control(IDC_EDIT1), WideFromUtf8(name).c_str());
  CopyControl(IDC_EDIT1);
}

std::string TForm1::ChooseImageFile() { return Utf8FromWide(services_.files.ChooseOpenFile(window_)); }

std::vector<std::string> TForm1::SearchedPorts() {
  return ::SearchedPorts(Checked(IDC_CHECKBOX1), ComboItems(Control(IDC_COMBOBOX1)),
                         static_cast<int>(SendMessageW(Control(IDC_COMBOBOX1), CB_GETCURSEL, 0, 0)));
}

bool TForm1::MapKindChecked(MapKind kind) { return Checked(MapKindBox(kind)); }

void TForm1::SetMapKindChecked(MapKind kind, bool checked) {
  SetChecked(MapKindBox(kind), checked);
  CopyControl(MapKindBox(kind));
}

std::string TForm1::LogToggleCaption() { return Utf8FromWide(Text(IDC_SPEEDBUTTON2)); }

void TForm1::SetLogToggleCaption(const std::string& caption) {
  SetWindowTextW(Control(IDC_SPEEDBUTTON2), WideFromUtf8(caption).c_str());
}

bool TForm1::LogWindowVisible() { return form2_->Visible(); }
void TForm1::ShowLogWindow() { form2_->Show(); }
void TForm1::HideLogWindow() { form2_->Hide(); }
// Posted like the worker's, so that it shows in the order it was said.
void TForm1::ShowProgress(int position) { services_.feedback.ShowProgress(position); }

BoxAnswer TForm1::ShowBox(const std::string& title, const std::string& text, BoxButtons buttons) {
  return services_.boxes.Show(WideFromUtf8(title), WideFromUtf8(text), buttons);
}

bool TForm1::PrimaryBasemapTest() { return form3_->Rules().PrimaryBasemapTest(); }
void TForm1::ClearOpenFailureHint() { ShowOpenFailureHint({}); }
void TForm1::ClickTerminate() { Click(IDC_BUTTON2); }
void TForm1::ClickSend() { Click(IDC_BUTTON1); }
void TForm1::ClickLogToggle() { Click(IDC_SPEEDBUTTON2); }
void TForm1::StartWorker() { services_.uploads.StartUpload(); }
void TForm1::StopWorker() { services_.uploads.StopUpload(); }

void TForm1::Command(int id, int code) {
  // Notifications while the window is being made are not the user's.
  if (ports_ == nullptr || form3_ == nullptr) return;
  // The buttons and boxes with a handler: a click goes there.
  static constexpr std::pair<int, void (MainWindowHandlers::*)()> kClickHandlers[] = {
      {IDC_CHECKBOX3, &MainWindowHandlers::CheckBox3Click},
      {IDC_CHECKBOX4, &MainWindowHandlers::CheckBox4Click},
      {IDC_CHECKBOX5, &MainWindowHandlers::CheckBox5Click},
      {IDC_SPEEDBUTTON1, &MainWindowHandlers::SpeedButton1Click},
      {IDC_BUTTON1, &MainWindowHandlers::Button1Click},
      {IDC_BUTTON2, &MainWindowHandlers::Button2Click},
      {IDC_SPEEDBUTTON2, &MainWindowHandlers::SpeedButton2Click},
      {IDC_SPEEDBUTTON3, &MainWindowHandlers::SpeedButton3Click},
      {IDC_SPEEDBUTTON4, &MainWindowHandlers::SpeedButton4Click},
  };
  if (code == BN_CLICKED) {
    for (const auto& [button, handler] : kClickHandlers) {
      if (button == id) (handlers_->*handler)();
    }
  }
  // What the worker reads follows the controls.
  switch (id) {
    case IDC_CHECKBOX1:
    case IDC_CHECKBOX2:
      if (code == BN_CLICKED) CopyControl(id);
      break;
    case IDC_CHECKBOX3:
    case IDC_CHECKBOX4:
    case IDC_CHECKBOX5:
      // The box clicked and those its handler unchecked.
      if (code == BN_CLICKED) {
        for (int box : {IDC_CHECKBOX3, IDC_CHECKBOX4, IDC_CHECKBOX5}) CopyControl(box);
      }
      break;
    case IDC_EDIT1:
      if (code == EN_CHANGE) CopyControl(id);
      break;
    case IDC_COMBOBOX1:
    case IDC_COMBOBOX2:
      if (code == CBN_SELCHANGE) {
        if (id == IDC_COMBOBOX1) ports_->Chosen();
        CopyControl(id);
      }
      // The list may be stale if a change was missed: read it again.
      if (code == CBN_DROPDOWN && id == IDC_COMBOBOX1) RefreshPorts();
      if (code == CBN_EDITCHANGE && id == IDC_COMBOBOX1) PortNameTyped();
      break;
    default: break;  // Enter (IDOK) and Escape (IDCANCEL) do nothing here
  }
}

void TForm1::TakeFeedback(LPARAM item) {
  const std::unique_ptr<FeedbackItem> owned(reinterpret_cast<FeedbackItem*>(item));
  std::visit(
      [this](const auto& shown) {
        using Shown = std::decay_t<decltype(shown)>;
        if constexpr (std::is_same_v<Shown, LogLineItem>) {
          log_.Add(shown.text);
        } else if constexpr (std::is_same_v<Shown, ReplaceLogLineItem>) {
          log_.ReplaceLast(shown.text);
        } else if constexpr (std::is_same_v<Shown, StatusItem>) {
          SetWindowTextW(Control(IDC_STATUSBAR1), DisplayText(shown.text).c_str());
        } else if constexpr (std::is_same_v<Shown, ProgressItem>) {
          SendMessageW(Control(IDC_PROGRESSBAR1), PBM_SETPOS, shown.position, 0);
        } else {
          log_.Take(shown);
          // A port the user chose (no port search) that does not open is
          // worth a word after its failure's line; the search's tries of
          // absent ports are not.
          if (const auto* failed = std::get_if<PortOpenFailed>(&shown)) {
            const std::string hint = OpenFailureHint(*failed, !Checked(IDC_CHECKBOX1), HintReader::Window);
            if (!hint.empty()) {
              log_.Add(OpenFailureHintLine(hint));
              ShowOpenFailureHint(hint);
            }
          }
        }
      },
      *owned);
}

INT_PTR TForm1::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: Command(LOWORD(wparam), HIWORD(wparam)); return TRUE;
    case kFeedbackMessage: TakeFeedback(lparam); return TRUE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->CtlID != IDC_COMBOBOX1 || ports_ == nullptr) return FALSE;
      ports_->Draw(*item);
      return TRUE;
    }
    case kChooseMessage: {
      const int id = static_cast<ChoiceList>(wparam) == ChoiceList::Ports ? IDC_COMBOBOX1 : IDC_COMBOBOX2;
      SendMessageW(Control(id), CB_SETCURSEL, static_cast<WPARAM>(lparam), 0);
      return TRUE;
    }
    case WM_DEVICECHANGE:
      if (wparam == DBT_DEVICEARRIVAL || wparam == DBT_DEVICEREMOVECOMPLETE || wparam == DBT_DEVNODES_CHANGED) {
        RefreshPorts();
      }
      return TRUE;
    case WM_TIMER:
      if (wparam == kPortRefreshTimer) RefreshPorts();
      return TRUE;
    case WM_ENDSESSION:
      // The user logs off or the system shuts down: the program ends
      // without a close. A running upload is stopped first as by
      // Terminate, so the receiver gets its end-of-transfer frame.
      if (wparam != FALSE) services_.uploads.StopUpload();
      return TRUE;
    case WM_CLOSE:
      // The program ends with the window, its upload stopped first.
      handlers_->FormClose();
      ShowWindow(window_, SW_HIDE);
      PostQuitMessage(0);
      return TRUE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK TForm1::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lparam);
    auto* form = reinterpret_cast<TForm1*>(lparam);
    form->window_ = window;
    return TRUE;
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, DWLP_USER));
  return form == nullptr ? FALSE : form->OnMessage(message, wparam, lparam);
}

bool TForm1::PreTranslate(MSG& message) {
  if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) services_.settings.Copy().PressEscape();
  for (HWND dialog : {window_, form2_->Handle(), form3_->Handle()}) {
    if (dialog != nullptr && IsDialogMessageW(dialog, &message)) return true;
  }
  return false;
}
