#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "serial/runtime/stop_signal.h"

// Holds the worker inside one of its blocking steps until it is stopped,
// the way a real read or pause would hold it.
class Parking {
 public:
  // On the worker: announce, then wait for the stop (nothing else ends it).
  void Hold(const StopSignal* stop) {
    {
      std::lock_guard lock(mutex_);
      ++parked_;
    }
    cv_.notify_all();
    ASSERT_NE(stop, nullptr);
    stop->Wait([] { return false; });
  }
  void WaitParked(int times = 1) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(10), [&] { return parked_ >= times; }))
        << "worker never parked";
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int parked_ = 0;
};
