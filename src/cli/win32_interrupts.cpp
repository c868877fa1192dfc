// Interrupts on Windows: a console control handler (Ctrl-C, Ctrl-Break, the
// console window closed) sets an event that only the main thread waits on;
// the other threads' words are events of their own.

#include <windows.h>

#include <atomic>
#include <system_error>

#include "cli/interrupts.h"

namespace {

// The system calls the handler on a thread of its own, with nothing to tell
// it which object it serves: there is one at a time.
std::atomic<Interrupts*> current{nullptr};
HANDLE interrupt_event = nullptr;
HANDLE upload_over_event = nullptr;

// A closed console window ends the program once the handler returns, and at
// the latest after five seconds: long enough for the end frame to go out.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnControl(DWORD type) {
  if (current.load() == nullptr) return FALSE;
  SetEvent(interrupt_event);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(upload_over_event, kCloseGraceMs);
  }
  return TRUE;  // handled: the program ends by itself, after the end frame
}

HANDLE MakeEvent(bool manual_reset) {
  const HANDLE event = CreateEventW(nullptr, manual_reset ? TRUE : FALSE, FALSE, nullptr);
  if (event == nullptr) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "interrupts");
  }
  return event;
}

}  // namespace

struct Interrupts::System {
  // In the order a wait looks at them: an interrupt first, as on POSIX.
  HANDLE events[3] = {};  // interrupt, upload over, output out
  HANDLE upload_over_for_close = nullptr;  // stays set once the upload is over
};

Interrupts::Interrupts() : system_(std::make_unique<System>()) {
  system_->events[0] = MakeEvent(false);
  system_->events[1] = MakeEvent(false);
  system_->events[2] = MakeEvent(false);
  system_->upload_over_for_close = MakeEvent(true);
  interrupt_event = system_->events[0];
  upload_over_event = system_->upload_over_for_close;
  current.store(this);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

Interrupts::~Interrupts() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  current.store(nullptr);
  for (HANDLE event : system_->events) CloseHandle(event);
  CloseHandle(system_->upload_over_for_close);
}

void Interrupts::Post(Event event) {
  if (event == Event::OutputOut) {
    SetEvent(system_->events[2]);
  } else {
    SetEvent(system_->upload_over_for_close);
    SetEvent(system_->events[1]);
  }
}

Interrupts::Event Interrupts::Wait() {
  const DWORD result = WaitForMultipleObjects(3, system_->events, FALSE, INFINITE);
  if (result == WAIT_OBJECT_0 + 1) return Event::UploadOver;
  if (result == WAIT_OBJECT_0 + 2) return Event::OutputOut;
  return Event::Interrupt;
}

void Interrupts::ForgetWaiting() {
  for (HANDLE event : system_->events) ResetEvent(event);
}
