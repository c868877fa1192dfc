/*
 * Joins the upload state, its control and the main window, and drives the thread's message queue.
 * Run blocks for messages until the quit message comes, while PumpMessages handles only those
 * already waiting; both hand each message to Dispatch.
 */
#include "ui/win32/desktop_program.h"

#include <utility>

DesktopProgram::DesktopProgram(HINSTANCE instance, SerialDevice& port, Clock& clock, MessageBoxes& boxes,
                               FileChooser& files, PortList::Lister port_lister,
                               PortList::Describer port_describer, std::vector<std::string> given_ports)
    : state_(port),
      control_(state_, clock, feedback_, settings_),
      form1_(std::make_unique<TForm1>(
          instance, MainWindowServices{state_, paths_, feedback_, settings_, boxes, files,
                                       std::move(port_lister), std::move(port_describer),
                                       std::move(given_ports)})) {}

DesktopProgram::~DesktopProgram() {
  control_.StopUpload();
  form1_.reset();
}

void DesktopProgram::Dispatch(MSG& message) {
  // A message the dialogs took has already been dispatched by IsDialogMessageW; going on would
  // handle it twice.
  if (form1_->PreTranslate(message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

int DesktopProgram::Run() {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    // GetMessageW returns -1 on an error, which a plain true-or-false test would take for a
    // message.
    if (got < 0) return 1;
    Dispatch(message);
  }
}

void DesktopProgram::PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // PeekMessageW has removed the quit message, so it is posted again for a later Run to end
      // with the same code.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(message);
  }
}
