#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "serial/runtime/stop_signal.h"

class Clock;
class Feedback;
class Settings;
struct UploadState;

// One upload worker: a thread that runs one whole upload, from the search
// to the end-of-transfer frame, and can be stopped at once wherever it is.
// It starts running when constructed; the owner joins it.
class TCOMThread {
 public:
  // The run's last step, owned by whoever starts and stops workers: makes
  // the upload idle unless a stop got there first, and says which.
  using FinishRun = std::function<bool(const StopSignal& stop)>;
  // Called on the worker's own thread after it has touched the upload for
  // the last time.
  using Ended = std::function<void()>;

  // `hold_line_ms`: how long the run leaves the line alone before its
  // search, for an end frame just written by the stop of the run before.
  TCOMThread(UploadState& state, Clock& clock, Feedback& feedback, Settings& settings,
             FinishRun finish, Ended ended, uint32_t hold_line_ms = 0);
  ~TCOMThread();  // stops and joins
  TCOMThread(const TCOMThread&) = delete;
  TCOMThread& operator=(const TCOMThread&) = delete;

  // Requests the stop; every blocking step of the worker returns at once and
  // it unwinds without touching anything more.
  void Stop() { stop_.Request(); }
  void Join();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

 private:
  void Execute();

  UploadState& state_;
  Clock& clock_;
  Feedback& feedback_;
  Settings& settings_;
  FinishRun finish_;
  Ended ended_;
  uint32_t hold_line_ms_;
  StopSignal stop_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};
