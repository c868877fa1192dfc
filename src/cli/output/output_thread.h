#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "cli/output/console_sink.h"

// Writes the upload's output to a sink on a thread of its own. The worker
// only hands its lines over, so a standard output that is slow or stalled (a
// pager, a pipe nobody reads, a paused terminal) never holds up frames on the
// line and never keeps a stop from taking effect.
//
// What waits is bounded by the number of uploads, never by the size of an
// image, whatever the receiver sends and however long the output stalls:
// - a kept line (a receiver found, upload mode, the end of an upload) is
//   never left out; each upload has only a handful of them;
// - a progress line (a block acknowledged) is never left out while the
//   output keeps up; once `progress_backlog` of one upload's progress lines
//   wait, its newest replaces the one still waiting since its last other
//   line, and the number replaced goes out just before it;
// - a plain line (the debug log, one or two a frame) beyond
//   `max_waiting_lines` waiting is dropped and counted, one count after each
//   line;
// - a live line's update replaces the one still waiting since the last line,
//   and a line that replaces the one still waiting takes its place.
// Lines from one upload (its `Source`) keep their order.
class OutputThread {
 public:
  // Whose a line is: the upload's own number, or none.
  using Source = size_t;
  static constexpr Source kNoSource = std::numeric_limits<Source>::max();

  explicit OutputThread(ConsoleSink& sink, size_t max_waiting_lines = 1000, size_t progress_backlog = 64);
  ~OutputThread();
  OutputThread(const OutputThread&) = delete;
  OutputThread& operator=(const OutputThread&) = delete;

  void PostLine(std::string text, bool replaces_previous = false, Source source = kNoSource);
  void PostKeptLine(std::string text, Source source = kNoSource);
  void PostProgress(std::string text, Source source);
  void PostLive(ConsoleSink::Live kind, std::string text);
  // A kept line for the end of the run: the final status, which a script
  // reads, and what to try after a failure. Posted after everything else.
  void PostFinalLine(std::string text) { PostKeptLine(std::move(text)); }
  // Writes everything still waiting, then the sink's Finish, and ends the
  // thread. Later posts go to the sink at once, on the caller's thread.
  void Finish();

  // How many entries wait now (for tests and the benchmark).
  size_t Waiting() const;

 private:
  struct Entry {
    enum class Type { Line, Kept, Progress, Live, Skipped } type = Type::Line;
    ConsoleSink::Live live = ConsoleSink::Live::Bar;
    std::string text;
    bool replaces_previous = false;
    // Skipped: lines dropped; Progress: earlier progress lines it replaced.
    uint64_t skipped = 0;
    Source source = kNoSource;

    bool IsLine() const { return type == Type::Line || type == Type::Kept || type == Type::Progress; }
  };
  // One upload's progress lines that wait, and the newest of them when no
  // other line of the upload came after it (the one a newer one may replace).
  struct Progress {
    size_t waiting = 0;
    Entry* replaceable = nullptr;
  };

  void Run();
  void Write(const Entry& entry);
  // Takes the oldest entry off the queue, with its bookkeeping.
  Entry PopFront();
  // A line of `source` went into the queue after its progress.
  void Seal(Source source);
  // The newest waiting entry after the last waiting line that `match`es,
  // or null.
  template <typename Match>
  Entry* AfterLastLine(Match match);

  ConsoleSink& sink_;
  const size_t max_waiting_lines_;
  const size_t progress_backlog_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  // A deque: entries at either end come and go without moving the others,
  // so `Progress::replaceable` stays valid while its entry waits.
  std::deque<Entry> queue_;
  size_t waiting_lines_ = 0;  // plain lines only: the ones that may be dropped
  std::unordered_map<Source, Progress> progress_;
  bool finishing_ = false;
  bool finished_ = false;
  std::thread thread_;
};
