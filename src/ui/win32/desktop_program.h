#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/upload_state.h"
#include "ui/common/upload_paths.h"
#include "ui/win32/control_settings.h"
#include "ui/win32/main.h"
#include "ui/win32/posted_feedback.h"
#include "upload/upload_control.h"

class Clock;
class FileChooser;
class MessageBoxes;
class SerialDevice;

// The desktop program: the upload state on a serial port, the worker's
// start and stop paths, and the windows in front of them (the main window,
// then the debug log window and the primary basemap dialog, both hidden).
class DesktopProgram {
 public:
  DesktopProgram(HINSTANCE instance, SerialDevice& port, Clock& clock, MessageBoxes& boxes, FileChooser& files,
                 PortList::Lister port_lister, PortList::Describer port_describer,
                 std::vector<std::string> given_ports);
  // A worker that still runs is stopped before any window goes.
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  TForm1& Form1() { return *form1_; }
  UploadState& State() { return state_; }
  UploadControl& Control() { return control_; }
  // The choices as the worker reads them.
  ControlSettings& WorkerSettings() { return settings_; }
  // The one way in which everything reports to the user (the status line).
  Feedback& Reporting() { return feedback_; }

  // Runs the message loop until the main window is closed.
  int Run();
  // Handles the messages waiting now, without blocking (for tests).
  void PumpMessages();

 private:
  void Dispatch(MSG& message);

  UploadState state_;
  PostedFeedback feedback_;
  ControlSettings settings_;
  UploadControl control_;
  ControlUploadPaths paths_{control_};
  std::unique_ptr<TForm1> form1_;
};
