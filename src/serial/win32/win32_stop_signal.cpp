// The stop's wake-up object on Windows: a manual-reset event, so that every
// waiter sees it set, however many there are and whenever they look.

#include <windows.h>

#include <system_error>

#include "serial/runtime/stop_signal.h"

StopWakeHandle StopSignal::MakeWake() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Every blocking wait of a worker counts on this event to end at once on a
  // stop; without it a stop would wait out a whole time-out.
  if (event == nullptr) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "stop signal");
  }
  return event;
}

void StopSignal::SignalWake() { SetEvent(wake_); }

void StopSignal::ReleaseWake() { CloseHandle(wake_); }
