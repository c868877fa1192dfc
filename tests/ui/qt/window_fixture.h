#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "serial/linux/linux_serial_device.h"
#include "support/device_tree.h"
#include "ui/qt/call_queue.h"
#include "ui/qt/debuglog.h"
#include "ui/qt/desktop_windows.h"
#include "ui/qt/file_chooser.h"
#include "ui/qt/main.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/primdialog.h"
#include "ui/common/upload_paths.h"
#include "ui/qt/window_feedback.h"
#include "ui/qt/window_settings.h"
#include "domain/upload_state.h"

// Message boxes answered from a script; every box shown is kept. A box
// with only OK needs no answer.
class ScriptedMessageBoxes : public MessageBoxes {
 public:
  struct Shown {
    QString title;
    QString text;
    BoxButtons buttons;
  };

  BoxAnswer Show(const QString& title, const QString& text, BoxButtons buttons) override;

  // "title: text" of every box shown, in order.
  QStringList Summary() const;

  std::deque<BoxAnswer> answers;
  std::vector<Shown> shown;
  // A box came when the script had no answer left (it was given Cancel).
  bool unscripted = false;
};

// The file dialog answered from a script: an empty pick is a cancel.
class ScriptedFileChooser : public FileChooser {
 public:
  QString ChooseOpenFile(QWidget* parent) override;
  std::deque<QString> picks;
  int asked = 0;
};

// Send's and Terminate's calls on the worker, recorded.
class RecordingUploadPaths : public UploadPaths {
 public:
  void StartUpload() override;
  void StopUpload() override;
  QStringList calls;
  // Runs at each start, to look at what the worker would find.
  std::function<void()> on_start;
  // Runs at each stop.
  std::function<void()> on_stop;
};

// The three windows as the program makes them, around a recorder in place
// of the worker. The upload state starts off from what the windows'
// creation must set. The port list reads its devices from a made-up /dev
// and /sys, empty until a test plugs something in.
struct WindowFixture {
  explicit WindowFixture(const QStringList& given_ports = {});

  template <class Control>
  Control* In1(const char* name) {
    return Find<Control>(Form1(), name);
  }
  template <class Control>
  Control* In3(const char* name) {
    return Find<Control>(Form3(), name);
  }

  TForm1& Form1() { return windows->Form1(); }
  TForm2& Form2() { return windows->Form2(); }
  TForm3& Form3() { return windows->Form3(); }
  // The log's lines, the first empty one included.
  QStringList Log();
  QString Status();
  int Progress();

  DeviceTree devices{"window_devices"};
  LinuxSerialDevice port;
  UploadState state{port};
  UiCallQueue queue;
  WindowFeedback feedback{queue};
  WindowSettings settings{queue};
  RecordingUploadPaths uploads;
  ScriptedMessageBoxes boxes;
  ScriptedFileChooser files;
  std::unique_ptr<DesktopWindows> windows;

 private:
  template <class Control>
  static Control* Find(QWidget& form, const char* name) {
    auto* control = form.findChild<Control*>(QLatin1String(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }
};
