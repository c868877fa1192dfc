#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "serial/runtime/stop_wait.h"

// The end of a wait: the backends' reads (a read time-out of 0 never ends),
// and the network client's waits for its server.
class Deadline {
 public:
  using SteadyClock = std::chrono::steady_clock;

  explicit Deadline(uint64_t timeout_ms)
      : unlimited_(timeout_ms == 0),
        end_(SteadyClock::now() +
             std::chrono::milliseconds(std::min<uint64_t>(timeout_ms, INT64_MAX / 1000000))) {}
  // `timeout` from now.
  static Deadline After(std::chrono::microseconds timeout) {
    return Deadline(false, SteadyClock::now() + timeout);
  }
  // At `end`; time_point::max() is none.
  static Deadline At(SteadyClock::time_point end) {
    return Deadline(end == SteadyClock::time_point::max(), end);
  }
  static Deadline Never() { return Deadline(true, SteadyClock::time_point::max()); }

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
  // The end as a time; time_point::max() when there is none.
  SteadyClock::time_point End() const { return unlimited_ ? SteadyClock::time_point::max() : end_; }
  // Whichever of the two comes first.
  Deadline Sooner(const Deadline& other) const { return other.End() < End() ? other : *this; }

 private:
  Deadline(bool unlimited, SteadyClock::time_point end) : unlimited_(unlimited), end_(end) {}

  bool unlimited_;
  SteadyClock::time_point end_;
};
