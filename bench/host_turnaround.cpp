/*
 * Pairs each read that brought something with the write that directly follows it and keeps the gap
 * between them; a further write with no such read in between adds no turn.
 */
#include "host_turnaround.h"

namespace bench {

void HostTurnaround::OnPortEvent(const PortEvent& event) {
  // Read before the lock is taken, so waiting for the mutex does not shift the time.
  const TimePoint now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  switch (event.kind) {
    case PortEvent::Kind::ReadReturned:
      last_was_read_ = event.came;
      last_read_ = now;
      break;
    case PortEvent::Kind::WriteBegins:
      if (last_was_read_) turns_.push_back(Turn{now, now - last_read_});
      last_was_read_ = false;
      break;
    case PortEvent::Kind::WriteReturned:
      break;
  }
}

std::vector<HostTurnaround::Turn> HostTurnaround::TurnsAfter(TimePoint from) const {
  std::lock_guard lock(mutex_);
  std::vector<Turn> after;
  for (const Turn& turn : turns_) {
    if (turn.write_begins > from) after.push_back(turn);
  }
  return after;
}

}  // namespace bench
