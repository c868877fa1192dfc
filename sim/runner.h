#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pty_link.h"
#include "receiver.h"

namespace gpsupload::sim {

using Nanos = std::chrono::nanoseconds;

// The monotonic clock; the receiver runs on it in microseconds.
Nanos MonotonicNow();

struct RunnerOptions {
  bool pace = false;  // every byte takes its line time at the current speed
  std::optional<std::chrono::milliseconds> timeout;
  int stop_fd = -1;      // the run ends when this becomes readable (signals)
  std::string out_path;  // each received image is written here
};

struct RunResult {
  enum class End { kFinished, kHungUp, kTimedOut, kStopped, kLineFailed };
  End end = End::kFinished;
  bool verified = false;  // the last summary line was a whole image that verified
};

// Runs a Receiver on a pseudo-terminal: a poll loop that takes what the host writes,
// samples the speed the host has set, acts on the receiver's timers and puts its answers
// on the line, at the line's own pace when asked. One summary line per transfer goes to
// `summaries`.
class Runner {
 public:
  using LogSink = std::function<void(const std::string&)>;

  Runner(PtyLink& link, Receiver& receiver, RunnerOptions options, std::ostream& summaries,
         LogSink log = {});
  RunResult Run();

 private:
  struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::uint32_t rate = 0;
    Nanos at{0};  // incoming: when its line time is over; outgoing: when it was queued
    std::size_t sent = 0;
  };

  void TakeDueIncoming(Nanos now);
  void Queue(std::vector<std::uint8_t> bytes, Nanos now);
  // Writes what is due; returns when the next byte is due, if one waits.
  std::optional<Nanos> Transmit(Nanos now);
  void ReadLine(Nanos now);
  void WriteToLine(Chunk& chunk, std::size_t count);
  void PrintFinishedTransfers();
  void PrintSummary(const TransferReport& report);
  RunResult End(RunResult::End end);
  void Log(const std::string& line) const;

  PtyLink& link_;
  Receiver& receiver_;
  RunnerOptions options_;
  std::ostream& summaries_;
  LogSink log_;

  std::deque<Chunk> incoming_;
  std::deque<Chunk> outgoing_;
  Nanos incoming_line_free_{0};
  Nanos outgoing_line_free_{0};
  bool printed_any_ = false;
  bool last_verified_ = false;
};

}  // namespace gpsupload::sim
