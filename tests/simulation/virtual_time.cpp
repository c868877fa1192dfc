/*
 * Keeps simulated time in one atomic microsecond counter that pauses and waits only move forward.
 */
#include "simulation/virtual_time.h"

#include "serial/runtime/stop_signal.h"

namespace simulation {

void VirtualTime::AdvanceTo(Micros when) {
  int64_t now = now_.load(std::memory_order_acquire);
  // A failed exchange reloads `now`, so a later time set by another thread ends the loop.
  while (when.count() > now && !now_.compare_exchange_weak(now, when.count(), std::memory_order_acq_rel)) {
  }
}

uint32_t VirtualTime::TickCount() {
  return start_tick_ + static_cast<uint32_t>(static_cast<uint64_t>(Now().count() / 1000));
}

void VirtualTime::Sleep(uint32_t ms, const StopSignal* stop) {
  if (before_pause) before_pause(ms, stop);
  // Asked after before_pause, because that hook may hold the worker until a stop is requested.
  const bool stopped = stop != nullptr && stop->Requested();
  if (!stopped) Advance(std::chrono::milliseconds(ms));
  if (after_pause) after_pause(ms, stopped);
}

void VirtualTime::PauseOrStop(Micros span, const StopSignal* stop) {
  if (stop != nullptr && stop->Requested()) return;
  Advance(span);
}

}  // namespace simulation
