#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "observed_serial_device.h"

namespace bench {

// The writes the engine hands the serial device, each when it began: how
// many pieces a frame goes to the line in. An observer for an
// ObservedSerialDevice.
class PortWrites {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  void OnPortEvent(const PortEvent& event);
  // The writes that began after `from` and before `to`.
  uint64_t Between(TimePoint from, TimePoint to) const;

 private:
  mutable std::mutex mutex_;
  std::vector<TimePoint> begins_;
};

}  // namespace bench
