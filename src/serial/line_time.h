#pragma once

#include <chrono>
#include <cstdint>

// What every backend counts with when it asks how long bytes take on the
// line, how long a write may be held up and how long the last bytes may
// need to leave.

// How long `bytes` take on a line at `rate` bit/s: 10 bits a byte (start,
// 8 data, stop). An unknown rate (0) counts as the slowest a receiver uses,
// so a bound made from it is never too short.
std::chrono::microseconds LineTime(uint64_t bytes, uint32_t rate);

// What a driver may hold besides the bytes of one write.
inline constexpr uint64_t kDriverBuffer = 4096;
// What a USB adapter may hold beyond the driver: the larger transmit FIFOs.
inline constexpr uint64_t kAdapterBuffer = 4096;
// The most that can be written and not yet on the line.
inline constexpr uint64_t kInFlightLimit = kDriverBuffer + kAdapterBuffer;
// Beyond the line time of the queued bytes: a USB adapter's own buffer and
// its status packets.
inline constexpr std::chrono::milliseconds kDrainMargin{100};

// How long a write of `count` bytes may wait for room in the driver: the
// driver's buffer drains at the line's rate, so a write that cannot get its
// bytes in within their line time, a full buffer's and a margin is stuck,
// not slow.
std::chrono::microseconds WriteBound(uint64_t count, uint32_t rate);
