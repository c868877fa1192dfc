#pragma once

#include "serial/runtime/clock.h"

// The real clock: a monotonic millisecond counter and a stop-aware pause.
class SystemClock : public Clock {
 public:
  uint32_t TickCount() override;
  void Sleep(uint32_t ms, const StopSignal* stop) override;
};
