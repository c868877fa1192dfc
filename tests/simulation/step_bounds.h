#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "simulation/virtual_time.h"

namespace simulation {

// What each step may take, from the protocol's own waits and what the line
// could know, never from a run that was measured. A run ends within the sum
// of its steps' bounds, since nothing else moves the clock.

// The engine's millisecond counter and its read time-outs are whole
// milliseconds: each bound allows one more.
inline constexpr Micros kRounding{1000};
// The longest pause of the protocol: the handshake's fourth try waits 4 s
// for the receiver to leave NMEA mode.
inline constexpr std::chrono::milliseconds kLongestPause{4000};

// A read: the protocol's read time-out (1500 ms) and the line time still
// ahead of the bytes written, which the first read of a reply may add.
Micros ReadBound(Micros line_left);
// A write: none when the line takes the bytes; when it takes none, the
// write's own bound for `count` bytes at `rate`.
Micros WriteStepBound(size_t count, uint32_t rate, bool line_takes_none);
// A wait until sent (or a close, which waits so): until `free_at`, when the
// last byte written has gone by the line's own count, and the drain margin.
Micros DrainBound(Micros now, Micros free_at);
// A pause of `ms`: as asked, and never longer than the protocol's longest.
Micros PauseBound(uint32_t ms);

}  // namespace simulation
