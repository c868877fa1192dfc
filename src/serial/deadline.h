#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "serial/stop_wait.h"

// The end of a wait of `timeout_ms` for the backends' reads; a time-out of 0
// never ends.
class Deadline {
 public:
  using SteadyClock = std::chrono::steady_clock;

  explicit Deadline(uint64_t timeout_ms)
      : unlimited_(timeout_ms == 0),
        end_(SteadyClock::now() +
             std::chrono::milliseconds(std::min<uint64_t>(timeout_ms, INT64_MAX / 1000000))) {}

  bool Passed() const { return !unlimited_ && SteadyClock::now() >= end_; }
  // The time left, rounded up so that a wait never ends a hair early;
  // kNoTimeLimit when there is none.
  std::chrono::microseconds Left() const {
    if (unlimited_) return kNoTimeLimit;
    const auto left = end_ - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return std::chrono::microseconds(0);
    return std::chrono::ceil<std::chrono::microseconds>(left);
  }
  // Whole milliseconds left, at least 1; 0 when there is no limit.
  uint64_t RemainingMs() const {
    if (unlimited_) return 0;
    return std::max<uint64_t>(
        static_cast<uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(Left()).count()), 1);
  }

 private:
  bool unlimited_;
  SteadyClock::time_point end_;
};
