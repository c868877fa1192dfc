// gpsupload.exe: the Windows desktop program. Uploads a map image file to
// a handheld GPS receiver over a serial line.
//
//   gpsupload.exe [--demo] [--port NAME]... [IMAGE]
//
// --port adds a port to the list (after COM1..COM5 and the ports Windows
// lists) and the window selects it; IMAGE fills in the file name. --demo starts a
// simulated receiver (gpsupload-sim.exe beside this program), selects its
// port and fills in a sample image: Send shows a whole upload.

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/ports/port_names.h"
#include "serial/runtime/system_clock.h"
#include "serial/system_serial_device.h"
#include "serial/win32/win32_text.h"
#include "ui/common/demo.h"
#include "ui/win32/demo_receiver.h"
#include "ui/win32/desktop_program.h"
#include "ui/win32/file_chooser.h"
#include "ui/win32/message_boxes.h"
#include "ui/win32/port_detail.h"
#include "ui/win32/resource.h"
#include "upload/port_checks.h"

namespace {

struct Arguments {
  std::vector<std::string> ports;
  std::wstring image;
  bool demo = false;
  std::wstring error;
};

Arguments ReadArguments() {
  Arguments arguments;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; i < count; ++i) {
    const std::wstring word = words[i];
    if (word == L"--demo") {
      arguments.demo = true;
    } else if (word == L"--port" && i + 1 < count) {
      arguments.ports.push_back(Utf8FromWide(words[++i]));
    } else if (word.rfind(L"--port=", 0) == 0) {
      arguments.ports.push_back(Utf8FromWide(word.substr(7)));
    } else if (word.rfind(L"--", 0) == 0 || !arguments.image.empty()) {
      arguments.error = L"Unknown argument: " + word + L"\r\n\r\nUsage: gpsupload.exe [--demo] [--port NAME]... [IMAGE]";
    } else {
      arguments.image = word;
    }
  }
  LocalFree(words);
  // The ports the command line refuses to search are refused here alike.
  if (const std::string refusal = TerminalPortRefusal(arguments.ports, "--port");
      arguments.error.empty() && !refusal.empty()) {
    arguments.error = WideFromUtf8(refusal);
  }
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*command_line*/, int show) {
  // Per-monitor DPI awareness and common controls 6 come with the manifest.
  Arguments arguments = ReadArguments();
  SystemMessageBoxes boxes;
  if (!arguments.error.empty()) {
    boxes.Show(L"gpsupload", arguments.error, BoxButtons::Ok);
    return 2;
  }
  // Made before the windows and gone after them: the simulator ends once
  // the upload has stopped.
  std::optional<DemoReceiver> demo;
  if (arguments.demo) {
    demo.emplace();
    std::string error;
    if (!demo->Start(&error)) {
      boxes.Show(L"gpsupload", L"--demo: " + WideFromUtf8(error), BoxButtons::Ok);
      return 1;
    }
    // The demo's receiver is the port to use, as a port given is.
    arguments.ports.push_back(demo->Port());
  }
  std::unique_ptr<SerialDevice> port = MakePortDevice();
  SystemClock clock;
  SystemFileChooser files;
  DesktopProgram program(instance, *port, clock, boxes, files, ListSerialDevices, PortDeviceName, arguments.ports);
  TForm1& form1 = program.Form1();
  if (demo) {
    SetWindowTextW(form1.Control(IDC_EDIT1), demo->SampleImagePath().c_str());
    program.Reporting().ShowStatus(DemoStatus(demo->Port()));
  }
  if (!arguments.image.empty()) SetWindowTextW(form1.Control(IDC_EDIT1), arguments.image.c_str());
  ShowWindow(form1.Handle(), show);
  return program.Run();
}
