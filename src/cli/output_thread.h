#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Writes the upload's output on a thread of its own. The worker only hands
// its lines over, so a standard output that is slow or stalled (a pager, a
// pipe nobody reads, a paused terminal) never holds up frames on the line,
// and never keeps a stop from taking effect.
class OutputThread {
 public:
  OutputThread();
  ~OutputThread();
  OutputThread(const OutputThread&) = delete;
  OutputThread& operator=(const OutputThread&) = delete;

  // Queues `write`; writes run one at a time, in the order they were posted.
  void Post(std::function<void()> write);
  // Runs everything posted so far, then ends the thread. Later posts run at once
  // on the caller's thread.
  void Finish();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  bool finishing_ = false;
  bool finished_ = false;
  std::thread thread_;
};
