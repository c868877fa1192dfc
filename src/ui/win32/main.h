#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/common/main_window_actions.h"
#include "ui/common/main_window_handlers.h"
#include "ui/common/map_kinds.h"
#include "ui/win32/port_list.h"
#include "upload/debug_log.h"

class ControlSettings;
class FileChooser;
class MessageBoxes;
class PostedFeedback;
class TForm2;
class TForm3;
class UploadPaths;
struct UploadState;

// What the main window stands on.
struct MainWindowServices {
  UploadState& state;
  UploadPaths& uploads;
  PostedFeedback& feedback;
  ControlSettings& settings;
  MessageBoxes& boxes;
  FileChooser& files;
  PortList::Lister port_lister;
  PortList::Describer port_describer;
  std::vector<std::string> given_ports;  // after COM1..COM5 and the ports found
};

// The main window, "GPS serial upload": port and rate (or their searches),
// the image file and its kind of map, Send and Terminate, the progress bar
// and the status line. Every control stays usable while an upload runs; the
// worker reads the settings as they are when it needs them. The debug log
// window and the primary basemap dialog are its own, created hidden after
// it. The upload's feedback reaches it as posted messages.
class TForm1 : private MainWindowActions {
 public:
  TForm1(HINSTANCE instance, MainWindowServices services);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return window_; }
  HWND Control(int id) const { return GetDlgItem(window_, id); }
  TForm2& Form2() { return *form2_; }
  TForm3& Form3() { return *form3_; }
  const DebugLog& Log() const { return log_; }
  const PortList& Ports() const { return *ports_; }
  // The window's own message handling, for the message loop: Escape in any
  // window of the program counts for the transfer, and Tab moves between
  // controls. True when the message was taken.
  bool PreTranslate(MSG& message);

  // What the handlers read and change, on this window's controls.
  MainWindowActions& Actions() { return *this; }
  // From now on the controls' events reach `handlers` in place of the
  // window's own rules.
  void RouteEventsTo(MainWindowHandlers& handlers) { handlers_ = &handlers; }

 private:
  std::string ImageFileName() override;
  void SetImageFileName(const std::string& name) override;
  std::string ChooseImageFile() override;
  std::vector<std::string> SearchedPorts() override;
  bool MapKindChecked(MapKind kind) override;
  void SetMapKindChecked(MapKind kind, bool checked) override;
  std::string LogToggleCaption() override;
  void SetLogToggleCaption(const std::string& caption) override;
  bool LogWindowVisible() override;
  void ShowLogWindow() override;
  void HideLogWindow() override;
  void ShowProgress(int position) override;
  BoxAnswer ShowBox(const std::string& title, const std::string& text, BoxButtons buttons) override;
  bool PrimaryBasemapTest() override;
  void ClearOpenFailureHint() override;
  void ClickTerminate() override;
  void ClickSend() override;
  void ClickLogToggle() override;
  void StartWorker() override;
  void StopWorker() override;

  static int MapKindBox(MapKind kind);

  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void Command(int id, int code);
  void TakeFeedback(LPARAM item);
  // Runs the handler of a button exactly as a user's click would: through
  // the window's own event routing.
  void Click(int id);
  bool Checked(int id) const { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }
  void SetChecked(int id, bool on);
  std::wstring Text(int id) const;
  // The copy of the controls the worker reads: one control, or all.
  void CopyControl(int id);
  void CopyAll();
  // A port list refresh, now or once the upload is over.
  void RefreshPorts();
  // The user typed into the port field.
  void PortNameTyped();
  // The open-failure hint under the Transfer group, the window as tall as it
  // needs to show it whole; empty: no hint, the window at its own size.
  void ShowOpenFailureHint(const std::string& hint);

  MainWindowServices services_;
  DebugLog log_;
  HWND window_ = nullptr;
  // The window's own height, without a hint, outside and inside its frame.
  int height_ = 0;
  int client_height_ = 0;
  std::unique_ptr<TForm2> form2_;
  std::unique_ptr<TForm3> form3_;
  std::unique_ptr<PortList> ports_;
  // Where the controls' events go: the window's own rules, or a test's.
  std::unique_ptr<MainWindowRules> rules_;
  MainWindowHandlers* handlers_ = nullptr;
};
