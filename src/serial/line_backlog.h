#pragma once

#include <chrono>
#include <cstdint>

// What the line may still have to send of the bytes written, known rather
// than guessed. A write returns once the driver has its bytes, so their line
// time is still ahead of them; but a line may run far faster than its rate
// (a pseudo-terminal, a network port) or in bursts (a USB adapter), and time
// counted at the rate alone would run ahead of the clock by a frame's line
// time for every frame. Two facts keep it honest: an answer from the far end
// proves that everything written before the request it answers has arrived,
// and no more can be on its way than the bytes written since the last answer,
// of which the system and an adapter hold at most kInFlightLimit.
class LineBacklog {
 public:
  using SteadyClock = std::chrono::steady_clock;

  // `bytes` handed to the driver at `now`, for a line at `rate` bit/s. They
  // follow what is still ahead of them. A rate nobody knows (0) counts no
  // time: time piled up at a guessed rate would hold every reply's read and
  // every wait until sent for a line that sent long ago.
  void Written(uint64_t bytes, uint32_t rate, SteadyClock::time_point now = SteadyClock::now());
  // The far end has answered: nothing written so far is still on its way.
  void Answered();
  // Nothing is on its way (a new port, a closed one).
  void Clear() { Answered(); }

  // When the last byte written will have gone at the latest; a time in the
  // past when nothing is on its way.
  SteadyClock::time_point FreeAt() const { return free_at_; }
  // The line time still ahead at `now`; zero when nothing is on its way.
  std::chrono::microseconds Left(SteadyClock::time_point now = SteadyClock::now()) const;
  // Bytes written since the last answer.
  uint64_t Unanswered() const { return unanswered_; }

 private:
  SteadyClock::time_point free_at_{};
  uint64_t unanswered_ = 0;
};
