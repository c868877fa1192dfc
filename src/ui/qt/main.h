#pragma once

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "domain/upload_event.h"
#include "ui/common/main_window_actions.h"
#include "ui/common/main_window_handlers.h"
#include "ui/common/map_kinds.h"
#include "ui_main.h"

class Feedback;
class FileChooser;
class MessageBoxes;
class PortSelector;
class QAbstractButton;
class QCheckBox;
class QCloseEvent;
class QDropEvent;
class QDragEnterEvent;
class QEvent;
class QLabel;
class QProgressBar;
class QStatusBar;
class TForm2;
class TForm3;
class UploadPaths;
struct UploadState;

// The main window: port and rate (or their searches), the image file and
// its kind of map, Send and Terminate, the progress bar and the status
// line. Every control stays usable while an upload runs; the worker reads
// the settings as they are when it needs them. What each control's event
// does is the shared handlers' business: the window maps their actions onto
// its controls.
class TForm1 : public QMainWindow, private Ui::TForm1, private MainWindowActions {
  Q_OBJECT

 public:
  TForm1(UploadState& state, UploadPaths& uploads, Feedback& feedback, MessageBoxes& boxes,
         FileChooser& files, QWidget* parent = nullptr);

  void SetLogWindow(TForm2* form2) { form2_ = form2; }
  void SetPrimaryDialog(TForm3* form3) { form3_ = form3; }
  // Fills the port list and keeps it in step with the devices attached
  // under `device_root` ("/" on this machine): COM1..COM5, the serial
  // devices found, then `given_ports`; the last port given is selected
  // with no other port searched.
  void ListPorts(const std::string& device_root, const QStringList& given_ports);
  PortSelector* Ports() { return ports_; }

  // The image file to send, as if typed into the field: a name given on
  // the command line (the menu entry's "Open with") or a file dropped on
  // the window.
  void FillImageFile(const QString& name);

  // An upload run has ended. A window in the background asks for attention
  // then (its task bar entry blinks or is marked, as the desktop does it),
  // since the user has usually turned to something else during a long one.
  void UploadEnded();
  // How the window asks for attention; the desktop's way unless a test
  // gives one.
  void SetAttention(std::function<void(QWidget* window)> attention) {
    attention_ = std::move(attention);
  }

  // A port did not open: the hint of what to try goes to the log after the
  // failure's own line and stays on a line of its own under the Transfer group,
  // apart from the status line, until the next Send.
  void ShowOpenFailure(const PortOpenFailed& failure);
  // The hint under the Transfer group; empty when there is none.
  QString OpenFailureHintShown() const;

  QAbstractButton* SendButton();
  QStatusBar* StatusLine();
  QProgressBar* Progress();

  // What the handlers read and change, on this window's controls.
  MainWindowActions& Actions() { return *this; }
  // From now on the controls' events reach `handlers` in place of the
  // window's own rules.
  void RouteEventsTo(MainWindowHandlers& handlers) { handlers_ = &handlers; }

 signals:
  // The window was closed: the program ends.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // A file dragged onto a field that takes text drops of its own (the
  // file name, the port) is taken by the window instead.
  bool eventFilter(QObject* watched, QEvent* event) override;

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

  QCheckBox* MapKindBox(MapKind kind);
  // The port list's items, in order.
  std::vector<std::string> ListedPorts() const;

  UploadState& state_;
  UploadPaths& uploads_;
  Feedback& feedback_;
  MessageBoxes& boxes_;
  FileChooser& files_;
  TForm2* form2_ = nullptr;
  TForm3* form3_ = nullptr;
  PortSelector* ports_ = nullptr;
  std::function<void(QWidget* window)> attention_;
  QLabel* open_hint_ = nullptr;  // under the Transfer group, owned by the window
  std::unique_ptr<MainWindowRules> rules_;
  MainWindowHandlers* handlers_ = nullptr;
};
