#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "serial/runtime/clock.h"
#include "serial/wait_until_sent.h"

namespace simulation {

using Micros = std::chrono::microseconds;

// The one clock of a simulated upload, in microseconds since the run began.
// The engine reads it as its millisecond counter and pauses on it; the
// simulated port counts its line time and waits on it. Nothing waits in real
// time: a pause, a read's time-out or a wait until sent moves the clock on.
class VirtualTime : public Clock {
 public:
  // `start_tick` is what TickCount says at the run's start: a run may begin
  // just before the 32-bit counter wraps.
  explicit VirtualTime(uint32_t start_tick = 1000) : start_tick_(start_tick) {}

  Micros Now() const { return Micros(now_.load(std::memory_order_acquire)); }
  // Moves the clock on to `when`; a time already past leaves it as it is.
  void AdvanceTo(Micros when);
  void Advance(Micros span) { AdvanceTo(Now() + span); }

  uint32_t TickCount() override;
  // A stop that is already requested ends the pause at once; otherwise the
  // clock moves on by `ms` (nothing can request a stop while the worker
  // pauses: the simulation stops it only where it holds it).
  void Sleep(uint32_t ms, const StopSignal* stop) override;
  // Told of every pause before it starts: the step log, and a stop planned
  // for that pause.
  std::function<void(uint32_t ms, const StopSignal* stop)> before_pause;
  std::function<void(uint32_t ms, bool cut_short)> after_pause;

  // The time the engine's shared line code counts in (LineBacklog,
  // ::WaitUntilSent), with this clock's now and its pause. A day after the
  // steady clock's epoch, as a real one is: the epoch is what an empty
  // backlog says is "free", which must lie in the past.
  static constexpr Micros kSteadyOffset = std::chrono::hours(24);
  std::chrono::steady_clock::time_point Steady(Micros when) const {
    return std::chrono::steady_clock::time_point(kSteadyOffset + when);
  }
  std::chrono::steady_clock::time_point SteadyNow() const { return Steady(Now()); }
  const WaitTime& Wait() const { return wait_; }

 private:
  uint32_t start_tick_;
  std::atomic<int64_t> now_{0};
  WaitTime wait_{[this] { return SteadyNow(); },
                 [this](Micros span, const StopSignal* stop) { PauseOrStop(span, stop); }};
  void PauseOrStop(Micros span, const StopSignal* stop);
};

}  // namespace simulation
