#pragma once

#include <QStringList>

#include <memory>
#include <string>

class FileChooser;
class MessageBoxes;
class TForm1;
class TForm2;
class TForm3;
class UploadPaths;
class WindowFeedback;
class WindowSettings;
struct UploadState;

// What the windows work with.
struct DesktopServices {
  UploadState& state;
  UploadPaths& uploads;
  WindowFeedback& feedback;
  WindowSettings& settings;
  MessageBoxes& boxes;
  FileChooser& files;
};

// The program's three windows, created in their order: the main window
// (the program's own), then the debug log window and the primary basemap
// dialog, both hidden. Wires them to each other and to the feedback and
// settings that the upload worker uses.
class DesktopWindows {
 public:
  // The port list holds COM1..COM5, the serial devices attached under
  // `device_root` ("/" on this machine), then `given_ports`.
  DesktopWindows(const DesktopServices& services, const QStringList& given_ports,
                 const std::string& device_root = "/");
  ~DesktopWindows();
  DesktopWindows(const DesktopWindows&) = delete;
  DesktopWindows& operator=(const DesktopWindows&) = delete;

  TForm1& Form1() { return *form1_; }
  TForm2& Form2() { return *form2_; }
  TForm3& Form3() { return *form3_; }

 private:
  WindowFeedback& feedback_;
  std::unique_ptr<TForm1> form1_;
  TForm2* form2_;  // owned by form1_
  TForm3* form3_;  // owned by form1_
};
