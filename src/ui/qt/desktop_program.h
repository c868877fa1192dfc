#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

#include "serial/system_serial_device.h"
#include "serial/runtime/system_clock.h"
#include "ui/qt/desktop_windows.h"
#include "ui/qt/call_queue.h"
#include "ui/common/upload_paths.h"
#include "ui/qt/window_feedback.h"
#include "ui/qt/window_settings.h"
#include "upload/upload_control.h"
#include "domain/upload_state.h"

// The desktop program: the serial port, the upload state, the worker's
// start and stop paths, and the windows in front of them.
class DesktopProgram {
 public:
  // `given_ports` follow COM1..COM5 and the serial devices found in the port list.
  DesktopProgram(const QStringList& given_ports, MessageBoxes& boxes, FileChooser& files);
  // A worker that still runs is stopped as by Terminate, with its end
  // frame, before any window goes.
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  DesktopWindows& Windows() { return *windows_; }
  UploadState& State() { return state_; }
  Feedback& Reporting() { return feedback_; }

 private:
  // By name, a network port or a local one.
  std::unique_ptr<SerialDevice> port_ = MakePortDevice();
  UploadState state_{*port_};
  SystemClock clock_;
  UiCallQueue queue_;
  WindowFeedback feedback_{queue_};
  WindowSettings settings_{queue_};
  std::unique_ptr<UploadControl> control_;
  std::unique_ptr<ControlUploadPaths> paths_;
  std::unique_ptr<DesktopWindows> windows_;
  QObject quit_guard_;  // ends the connection to the application's quit with the program
};
