#pragma once

#include <atomic>
#include <thread>

#include "serial/stop_signal.h"

class UploadControl;

// One upload worker: a thread that runs one whole upload, from the search
// to the end-of-transfer frame, and can be stopped at once wherever it is.
// It starts running when constructed; the owner joins it.
class TCOMThread {
 public:
  explicit TCOMThread(UploadControl& control);
  ~TCOMThread();  // stops and joins
  TCOMThread(const TCOMThread&) = delete;
  TCOMThread& operator=(const TCOMThread&) = delete;

  // Requests the stop; every blocking step of the worker returns at once and
  // it unwinds without touching anything more.
  void Stop() { stop_.Request(); }
  void Join();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  const StopSignal& stop() const { return stop_; }

 private:
  void Execute();

  UploadControl& control_;
  StopSignal stop_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};
