#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "observed_serial_device.h"

namespace bench {

// The host's own time between a reply and what it sends next: from the read
// that brought the reply's last byte to the beginning of the next write. An
// observer for an ObservedSerialDevice; keeps one entry per turn.
class HostTurnaround {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Turn {
    TimePoint write_begins;
    std::chrono::duration<double, std::micro> gap{0};
  };

  void OnPortEvent(const PortEvent& event);
  // The turns whose write began after `from`.
  std::vector<Turn> TurnsAfter(TimePoint from) const;

 private:
  mutable std::mutex mutex_;
  bool last_was_read_ = false;
  TimePoint last_read_{};
  std::vector<Turn> turns_;
};

}  // namespace bench
