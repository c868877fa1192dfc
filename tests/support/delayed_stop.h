#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "serial/runtime/stop_signal.h"

// Milliseconds of real time since `start`.
inline int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Requests the stop from another thread after a delay.
class DelayedStop {
 public:
  DelayedStop(StopSignal& stop, std::chrono::milliseconds delay)
      : thread_([this, &stop, delay] {
          std::this_thread::sleep_for(delay);
          requested_at_ = std::chrono::steady_clock::now();
          stop.Request();
        }) {}
  ~DelayedStop() { Join(); }
  DelayedStop(const DelayedStop&) = delete;
  DelayedStop& operator=(const DelayedStop&) = delete;

  // When the stop was requested; waits for the request first.
  std::chrono::steady_clock::time_point RequestedAt() {
    Join();
    return requested_at_;
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::chrono::steady_clock::time_point requested_at_;
  std::thread thread_;
};
