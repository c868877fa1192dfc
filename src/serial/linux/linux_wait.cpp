#include "serial/linux/linux_wait.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

#include "serial/runtime/stop_signal.h"

WaitResult WaitReadyOrStop(int fd, short events, std::chrono::microseconds timeout,
                           const StopSignal* stop) {
  if (stop != nullptr && stop->Requested()) return WaitResult::Stopped;
  // Nothing to wait for and no limit: the wait would never return.
  if (fd < 0 && stop == nullptr && timeout.count() < 0) return WaitResult::Broken;
  pollfd fds[2] = {{fd, events, 0}, {stop != nullptr ? stop->WakeHandle() : -1, POLLIN, 0}};
  timespec limit{};
  if (timeout.count() >= 0) {
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000);
    limit.tv_nsec = static_cast<long>(timeout.count() % 1'000'000) * 1000;
  }
  // poll skips a negative descriptor.
  const int ready = ppoll(fds, 2, timeout.count() >= 0 ? &limit : nullptr, nullptr);
  if (ready < 0) return errno == EINTR ? WaitResult::TimedOut : WaitResult::Broken;
  if (stop != nullptr && stop->Requested()) return WaitResult::Stopped;
  if (fd < 0) return WaitResult::TimedOut;
  // Data that came before a hang-up is still read; the read then tells.
  if ((fds[0].revents & events) != 0) return WaitResult::Ready;
  if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return WaitResult::Broken;
  return WaitResult::TimedOut;
}

WaitResult WaitForStop(std::chrono::microseconds timeout, const StopSignal* stop) {
  return WaitReadyOrStop(-1, 0, timeout, stop);
}
