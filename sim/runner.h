#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "line.h"
#include "receiver.h"

namespace gpsupload::sim {

using Nanos = std::chrono::nanoseconds;

// The monotonic clock; the receiver runs on it in microseconds.
Nanos MonotonicNow();

struct RunnerOptions {
  bool pace = false;     // every byte takes its line time at the current speed
  std::string out_path;  // each received image is written here
  // Put before each summary line: empty for the one receiver, its port name with
  // several, so each line says whose it is.
  std::string summary_prefix;
};

struct RunResult {
  enum class End { kFinished, kHungUp, kTimedOut, kStopped, kLineFailed };
  End end = End::kFinished;
  bool verified = false;  // the last summary line was a whole image that verified
};

// Runs a Receiver on a Line, one step at a time, for an event loop that serves many:
// takes what the host writes with the speed it was sent at, acts on the receiver's
// timers and puts its answers on the line, at the line's own pace when asked. One
// summary line per transfer goes to `summaries`.
class Runner {
 public:
  using LogSink = std::function<void(const std::string&)>;

  Runner(Line& line, Receiver& receiver, RunnerOptions options, std::ostream& summaries, LogSink log = {});

  // Does what is due at `now`; when the runner next wants to be woken, if ever.
  std::optional<Nanos> Step(Nanos now);
  // The handles to wait on now.
  void Watches(std::vector<Watch>& out) const;
  // Acts on what a wait found on the line's handles; Step follows.
  void OnReady(std::span<const Watch> ready, Nanos now);
  // Ends the run from outside (time-out, signal): a summary if one is owed.
  void Stop(RunResult::End end);

  bool Ended() const { return result_.has_value(); }
  const std::optional<RunResult>& Result() const { return result_; }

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
  void WriteToLine(Chunk& chunk, std::size_t count);
  void PrintFinishedTransfers();
  void PrintSummary(const TransferReport& report);
  void End(RunResult::End end);
  void Log(const std::string& line) const;

  Line& line_;
  Receiver& receiver_;
  RunnerOptions options_;
  std::ostream& summaries_;
  LogSink log_;

  std::deque<Chunk> incoming_;
  std::size_t incoming_bytes_ = 0;
  std::deque<Chunk> outgoing_;
  Nanos incoming_line_free_{0};
  Nanos outgoing_line_free_{0};
  bool printed_any_ = false;
  bool last_verified_ = false;
  std::optional<RunResult> result_;
};

}  // namespace gpsupload::sim
