#include "serial/line_backlog.h"

#include <algorithm>

#include "serial/line_time.h"

void LineBacklog::Written(uint64_t bytes, uint32_t rate, SteadyClock::time_point now) {
  unanswered_ += bytes;
  if (rate == 0) return;
  const auto queued = std::max(now, free_at_) + LineTime(bytes, rate);
  // However the writes were spaced, no more than what was written since the
  // last answer, and no more than the system and an adapter hold, can still
  // be ahead of the line.
  const auto most = now + LineTime(std::min(unanswered_, kInFlightLimit), rate);
  free_at_ = std::min(queued, most);
}

void LineBacklog::Answered() {
  free_at_ = {};
  unanswered_ = 0;
}

std::chrono::microseconds LineBacklog::Left(SteadyClock::time_point now) const {
  if (free_at_ <= now) return std::chrono::microseconds(0);
  return std::chrono::ceil<std::chrono::microseconds>(free_at_ - now);
}
