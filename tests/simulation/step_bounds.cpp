/*
 * Plain arithmetic that turns a step's circumstances into the longest virtual time it may take,
 * with no state kept and no clock read.
 */
#include "simulation/step_bounds.h"

#include <algorithm>

#include "serial/comm_timeouts.h"
#include "serial/line_time.h"

namespace simulation {

Micros ReadBound(Micros line_left) {
  const Micros read_timeout = std::chrono::milliseconds(kStandardTimeouts.ReadTotalMs(1));
  // Rounded up before the allowance is added: 2100 us left counts as 3 ms, so the bound is the
  // time-out plus 4 ms.
  return read_timeout + std::chrono::ceil<std::chrono::milliseconds>(line_left) + kRounding;
}

Micros WriteStepBound(size_t count, uint32_t rate, bool line_takes_none) {
  if (!line_takes_none) return Micros(0);
  return WriteBound(count, rate) + kRounding;
}

Micros DrainBound(Micros now, Micros free_at) {
  // A free_at already past counts as zero, so it cannot eat into the margin.
  return std::max(Micros(0), free_at - now) + kDrainMargin + kRounding;
}

Micros PauseBound(uint32_t ms) {
  return std::min<Micros>(std::chrono::milliseconds(ms), kLongestPause);
}

}  // namespace simulation
