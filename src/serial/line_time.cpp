/*
 * Computes line times and write limits in whole microseconds.
 */
#include "serial/line_time.h"

std::chrono::microseconds LineTime(uint64_t bytes, uint32_t rate) {
  return std::chrono::microseconds(bytes * 10'000'000 / (rate == 0 ? 1200 : rate));
}

std::chrono::microseconds WriteBound(uint64_t count, uint32_t rate) {
  // For count 0 at 4800 bit/s: 8533333 us for the buffer plus 1 s.
  return LineTime(count + kDriverBuffer, rate) + kDrainMargin * 10;
}
