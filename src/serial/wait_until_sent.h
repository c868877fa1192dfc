#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "serial/serial_device.h"

class StopSignal;

// What a driver says of the bytes it still holds for the line.
struct OutputQueueState {
  enum class Kind {
    Holding,     // `bytes` in its queue, and its transmitter as it says
    CannotTell,  // the driver keeps no count that can be asked (a network port's server tells nothing)
    Gone,        // the port has gone away
  };
  // Whether the last byte handed on has left the UART or the adapter: a
  // 16550's "transmitter empty", an FTDI adapter's status bit. Unknown where
  // the driver keeps no such flag: most USB adapters hold bytes in a FIFO
  // no driver counts, and a Windows driver's queue leaves out its UART's.
  enum class Transmitter { Empty, Shifting, Unknown };
  Kind kind = Kind::CannotTell;
  uint64_t bytes = 0;  // queued, not yet handed to the UART or the adapter
  Transmitter transmitter = Transmitter::Unknown;
};

// Each backend's question to its driver: Linux's output queue and its
// UART's "transmitter empty", Win32's count of queued output; a network
// port cannot tell.
using OutputQueueQuery = std::function<OutputQueueState()>;

// The time the wait counts in and its pause: the steady clock and the
// stop-aware pause, or a test's own.
struct WaitTime {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::microseconds, const StopSignal*)> pause;
};
const WaitTime& RealWaitTime();

// Waits until the driver says its queue and its transmitter are empty, for
// the stop, or for the bound: kDrainMargin after `line_free_at` (when the
// bytes written have had their line time), or after the line time at `rate`
// bit/s of what its queue held at the start if that ends later. Until a
// driver says its last byte has gone, the bytes written get that line time
// and the margin: where it cannot tell at all (a network port) or cannot
// tell of its transmitter (a USB adapter's FIFO) that is when they have
// gone, and where it never says empty (an adapter that never sets
// "transmitter empty") it is not waited for past it; either is Done, at
// once when the bound has passed. Stopped; Broken when the port is gone.
LineResult WaitUntilSent(const OutputQueueQuery& query, uint32_t rate,
                         std::chrono::steady_clock::time_point line_free_at, const StopSignal* stop,
                         const WaitTime& time = RealWaitTime());
