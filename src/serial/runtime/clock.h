#pragma once

#include <cstdint>

class StopSignal;

// The millisecond counter and the pause that the protocol's waits use.
// The counter is unsigned 32-bit: callers take differences in unsigned
// arithmetic, so its wrap does no harm.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t TickCount() = 0;
  // Pauses the calling thread; returns early once `stop` is requested.
  virtual void Sleep(uint32_t ms, const StopSignal* stop) = 0;
};
