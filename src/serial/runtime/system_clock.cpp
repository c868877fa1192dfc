/*
 * Counts milliseconds on the steady clock and leaves pauses to PauseOrStop.
 */
#include "serial/runtime/system_clock.h"

#include <chrono>

#include "serial/runtime/stop_wait.h"

uint32_t SystemClock::TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits: after 4294967295 comes 0.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SystemClock::Sleep(uint32_t ms, const StopSignal* stop) {
  PauseOrStop(std::chrono::milliseconds(ms), stop);
}
