#include "serial/stop_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

StopSignal::StopSignal() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Every blocking wait of a worker counts on this descriptor to end at once
  // on a stop; without it a stop would wait out a whole time-out.
  if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "stop signal");
}

StopSignal::~StopSignal() { close(wake_fd_); }

void StopSignal::Request() {
  {
    std::lock_guard lock(mutex_);
    if (requested_.exchange(true, std::memory_order_acq_rel)) return;
  }
  const uint64_t one = 1;
  // An eventfd write fails only when its counter is full, and then it is
  // readable already.
  [[maybe_unused]] ssize_t written = write(wake_fd_, &one, sizeof one);
  cv_.notify_all();
}

void StopSignal::Notify() const {
  { std::lock_guard lock(mutex_); }
  cv_.notify_all();
}
