// The pause under every wait of the protocol, on this system's own wait.

#include "serial/runtime/stop_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "serial/runtime/stop_signal.h"

namespace {

using std::chrono::milliseconds;

// Runs `wait` on a thread of its own: true when it returned within `bound`.
// One that never returns is left behind rather than holding up the tests.
template <class Wait>
bool ReturnsWithin(milliseconds bound, Wait wait) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> returned = done->get_future();
  std::thread([done, wait] {
    wait();
    done->set_value();
  }).detach();
  return returned.wait_for(bound) == std::future_status::ready;
}

// Neither a stop nor a limit: nothing could ever end such a wait, so it is
// not begun (it would hold its thread for good).
TEST(StopWaitTest, AWaitWithNothingToEndItReturnsAtOnce) {
  EXPECT_TRUE(ReturnsWithin(milliseconds(2000), [] {
    EXPECT_EQ(WaitForStop(kNoTimeLimit, nullptr), WaitResult::Broken);
  }));
  EXPECT_TRUE(ReturnsWithin(milliseconds(2000), [] { PauseOrStop(kNoTimeLimit, nullptr); }));

  // With a stop it waits for the stop, with a limit for the limit.
  StopSignal stop;
  const auto start = std::chrono::steady_clock::now();
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(milliseconds(100));
    stop.Request();
  });
  PauseOrStop(kNoTimeLimit, &stop);
  stopper.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(100));
  const auto paused_from = std::chrono::steady_clock::now();
  PauseOrStop(milliseconds(50), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - paused_from, milliseconds(50));
}

}  // namespace
