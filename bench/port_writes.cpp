/*
 * Stores the start time of each write and counts those inside an interval, with a mutex so that
 * both may happen on different threads.
 */
#include "port_writes.h"

#include <algorithm>

namespace bench {

void PortWrites::OnPortEvent(const PortEvent& event) {
  if (event.kind != PortEvent::Kind::WriteBegins) return;
  // Taken before the lock, so waiting for it does not shift the time.
  const TimePoint now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  begins_.push_back(now);
}

uint64_t PortWrites::Between(TimePoint from, TimePoint to) const {
  std::lock_guard lock(mutex_);
  return static_cast<uint64_t>(
      std::count_if(begins_.begin(), begins_.end(), [&](TimePoint at) { return at > from && at < to; }));
}

}  // namespace bench
