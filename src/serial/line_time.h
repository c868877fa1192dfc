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
// Beyond the line time of the queued bytes: a USB adapter's own buffer and
// its status packets.
inline constexpr std::chrono::milliseconds kDrainMargin{100};

// How long a write of `count` bytes may wait for room in the driver: the
// driver's buffer drains at the line's rate, so a write that cannot get its
// bytes in within their line time, a full buffer's and a margin is stuck,
// not slow.
std::chrono::microseconds WriteBound(uint64_t count, uint32_t rate);

// When the line will have sent what was written: each write's bytes follow
// the ones before them at the line's rate. A write returns once the driver
// has its bytes, so this is what tells the reader of a reply how much of
// the frame is still on its way out.
class LineSchedule {
 public:
  using SteadyClock = std::chrono::steady_clock;

  // `bytes` handed to the line at `now`, at `rate` bit/s. A rate nobody
  // knows (0) counts nothing: time piled up at a guessed rate would hold
  // every reply's read and every wait until sent for a line that sent long ago.
  void Count(uint64_t bytes, uint32_t rate, SteadyClock::time_point now = SteadyClock::now());
  // When the last byte counted has gone; a time in the past when the line is idle.
  SteadyClock::time_point FreeAt() const { return free_at_; }
  // The line time still ahead at `now`; zero when the line is idle.
  std::chrono::microseconds Left(SteadyClock::time_point now = SteadyClock::now()) const;
  // Nothing is on its way (a new port, input and output dropped).
  void Clear() { free_at_ = {}; }

 private:
  SteadyClock::time_point free_at_{};
};
