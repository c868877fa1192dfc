#include "serial/line_time.h"

#include <algorithm>

std::chrono::microseconds LineTime(uint64_t bytes, uint32_t rate) {
  return std::chrono::microseconds(bytes * 10'000'000 / (rate == 0 ? 1200 : rate));
}

std::chrono::microseconds WriteBound(uint64_t count, uint32_t rate) {
  return LineTime(count + kDriverBuffer, rate) + kDrainMargin * 10;
}

void LineSchedule::Count(uint64_t bytes, uint32_t rate, SteadyClock::time_point now) {
  if (rate == 0) return;
  free_at_ = std::max(now, free_at_) + LineTime(bytes, rate);
}

std::chrono::microseconds LineSchedule::Left(SteadyClock::time_point now) const {
  if (free_at_ <= now) return std::chrono::microseconds(0);
  return std::chrono::ceil<std::chrono::microseconds>(free_at_ - now);
}
