// The stop's wake-up object on POSIX: an eventfd that poll() sees readable.

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "serial/runtime/stop_signal.h"

StopWakeHandle StopSignal::MakeWake() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Every blocking wait of a worker counts on this descriptor to end at once
  // on a stop; without it a stop would wait out a whole time-out.
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "stop signal");
  return fd;
}

void StopSignal::SignalWake() {
  const uint64_t one = 1;
  // An eventfd write fails only when its counter is full, and then it is
  // readable already.
  [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);
}

void StopSignal::ReleaseWake() { close(wake_); }
