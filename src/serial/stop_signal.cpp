#include "serial/stop_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

StopSignal::StopSignal() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void StopSignal::Request() {
  {
    std::lock_guard lock(mutex_);
    if (requested_.exchange(true, std::memory_order_acq_rel)) return;
  }
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    // The descriptor only has to become readable; a failed write leaves the
    // flag, which every waiter checks as well.
    [[maybe_unused]] ssize_t written = write(wake_fd_, &one, sizeof one);
  }
  cv_.notify_all();
}

void StopSignal::Notify() const {
  { std::lock_guard lock(mutex_); }
  cv_.notify_all();
}
