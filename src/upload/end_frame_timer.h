#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "serial/runtime/stop_signal.h"

// The bound on a stop's end frame, made when the run starts: the signal the
// frame's write gives up on and the thread that requests it once the
// frame's time is up. Both can fail to be made (the system out of
// descriptors or threads); made at the start, they leave the stop nothing
// to make, so its end frame goes out whatever has run out meanwhile.
// Serves one stop.
class EndFrameTimer {
 public:
  // Throws std::system_error when the signal or the thread cannot be made.
  EndFrameTimer();
  ~EndFrameTimer();  // ends the thread, whether the timer ran or not
  EndFrameTimer(const EndFrameTimer&) = delete;
  EndFrameTimer& operator=(const EndFrameTimer&) = delete;

  // What the end frame's write waits on besides its own event.
  const StopSignal& GiveUp() const { return give_up_; }
  // Starts the count: the give-up signal is requested `limit` from now
  // unless Done() comes first.
  void Arm(std::chrono::milliseconds limit);
  void Done();

 private:
  void Watch();

  StopSignal give_up_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool done_ = false;
  std::chrono::milliseconds limit_{0};
  std::thread thread_;  // last: starts once the rest is there
};
