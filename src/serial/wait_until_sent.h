#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "serial/serial_device.h"

class StopSignal;

// What a driver says of the bytes it still holds for the line.
struct OutputQueueState {
  enum class Kind {
    Holding,     // `bytes` in its queue, and maybe the UART still `shifting`
    CannotTell,  // the driver keeps no count that can be asked (a network port's server tells nothing)
    Gone,        // the port has gone away
  };
  Kind kind = Kind::CannotTell;
  uint64_t bytes = 0;     // queued, not yet handed to the UART or the adapter
  bool shifting = false;  // the UART (or the adapter) has not said it is empty
};

// Each backend's question to its driver: Linux's output queue and its
// UART's "transmitter empty", Win32's count of queued output; a network
// port cannot tell.
using OutputQueueQuery = std::function<OutputQueueState()>;

// Waits until the driver holds nothing more for the line, for the stop, or
// for the bound: kDrainMargin after `line_free_at` (when the bytes written
// have had their line time), or after the line time at `rate` bit/s of what
// its queue held at the start if that ends later. A driver that never reports the last
// byte gone (an adapter that never sets "transmitter empty") is not waited
// for past the bound, and that is no failure: Done. Where the driver cannot
// tell, the bytes written get their line time and the margin, counted from
// `line_free_at`: Done then, at once when that has passed. Stopped; Broken
// when the port is gone.
LineResult WaitUntilSent(const OutputQueueQuery& query, uint32_t rate,
                         std::chrono::steady_clock::time_point line_free_at, const StopSignal* stop);
