#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "cli/output/console_sink.h"

// Writes the upload's output to a sink on a thread of its own. The worker
// only hands its lines over, so a standard output that is slow or stalled (a
// pager, a pipe nobody reads, a paused terminal) never holds up frames on the
// line and never keeps a stop from taking effect. What waits is bounded,
// whatever the receiver sends and however long the output stalls: a live
// line's update replaces the one still waiting since the last line, a line
// that replaces the one still waiting takes its place, and lines beyond
// `max_waiting_lines` are dropped and counted, one count after each line.
// So at most one count and one update of each live line wait beside each
// line.
class OutputThread {
 public:
  explicit OutputThread(ConsoleSink& sink, size_t max_waiting_lines = 1000);
  ~OutputThread();
  OutputThread(const OutputThread&) = delete;
  OutputThread& operator=(const OutputThread&) = delete;

  void PostLine(std::string text, bool replaces_previous = false);
  void PostLive(ConsoleSink::Live kind, std::string text);
  // A line that is never left out, however full the queue: the final
  // status, which a script reads, and what to try after a failure. Posted
  // after everything else.
  void PostFinalLine(std::string text);
  // Writes everything still waiting, then the sink's Finish, and ends the
  // thread. Later posts go to the sink at once, on the caller's thread.
  void Finish();

  // How many entries wait now (for tests and the benchmark).
  size_t Waiting() const;

 private:
  struct Entry {
    enum class Type { Line, Live, Skipped } type = Type::Line;
    ConsoleSink::Live live = ConsoleSink::Live::Bar;
    std::string text;
    bool replaces_previous = false;
    uint64_t skipped = 0;
  };

  void Run();
  void Write(const Entry& entry);
  // The newest waiting entry after the last waiting line that `match`es,
  // or null.
  template <typename Match>
  Entry* AfterLastLine(Match match);

  ConsoleSink& sink_;
  const size_t max_waiting_lines_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Entry> queue_;
  size_t waiting_lines_ = 0;
  bool finishing_ = false;
  bool finished_ = false;
  std::thread thread_;
};
