#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "serial/line_time.h"
#include "serial/runtime/stop_signal.h"
#include "serial/wait_until_sent.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Kind = OutputQueueState::Kind;

// A driver that answers from a script; its last answer stands once the
// script has run out.
struct ScriptedQueue {
  std::deque<OutputQueueState> answers;
  int asked = 0;
  OutputQueueState operator()() {
    ++asked;
    const OutputQueueState state = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return state;
  }
};

milliseconds Since(SteadyClock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
}

TEST(WaitUntilSent, EndsOnWhatTheDriverSays) {
  struct Case {
    const char* name;
    std::deque<OutputQueueState> answers;
    LineResult result;
    int asked;
  };
  for (const Case& c : {
           Case{"empty at once", {{Kind::Holding, 0, false}}, LineResult::Done, 1},
           Case{"queue drains",
                {{Kind::Holding, 30, false}, {Kind::Holding, 12, false}, {Kind::Holding, 0, true},
                 {Kind::Holding, 0, false}},
                LineResult::Done, 4},
           Case{"port gone", {{Kind::Holding, 30, false}, {Kind::Gone, 0, false}}, LineResult::Broken, 2},
       }) {
    ScriptedQueue queue{c.answers};
    const auto start = SteadyClock::now();
    EXPECT_EQ(WaitUntilSent(std::ref(queue), 115200, start, nullptr), c.result) << c.name;
    EXPECT_EQ(queue.asked, c.asked) << c.name;
    EXPECT_LT(Since(start), milliseconds(100)) << c.name;
  }
}

// An adapter that never reports its transmitter empty: the wait ends a
// margin after the bytes' line time, and no sooner.
TEST(WaitUntilSent, ADriverThatNeverSaysEmptyIsWaitedForOnlyUntilTheLineTimeAndTheMargin) {
  ScriptedQueue never_empty{{{Kind::Holding, 0, true}}};
  auto start = SteadyClock::now();
  EXPECT_EQ(WaitUntilSent(std::ref(never_empty), 115200, start + milliseconds(50), nullptr), LineResult::Done);
  EXPECT_GE(Since(start), milliseconds(50) + kDrainMargin);
  EXPECT_LT(Since(start), milliseconds(50) + kDrainMargin + milliseconds(400));

  // Bytes still in the driver's queue get their own line time, from now.
  ScriptedQueue queue_stuck{{{Kind::Holding, 1152, false}}};  // 100 ms at 115200
  start = SteadyClock::now();
  EXPECT_EQ(WaitUntilSent(std::ref(queue_stuck), 115200, start, nullptr), LineResult::Done);
  EXPECT_GE(Since(start), milliseconds(100) + kDrainMargin);

  // Bytes whose line time ended long ago have gone, whatever the UART says.
  ScriptedQueue long_idle{{{Kind::Holding, 0, true}}};
  start = SteadyClock::now();
  EXPECT_EQ(WaitUntilSent(std::ref(long_idle), 115200, start - std::chrono::seconds(1), nullptr),
            LineResult::Done);
  EXPECT_LT(Since(start), milliseconds(50));
}

// A driver (or a network port's server) that tells nothing of its queue:
// the bytes written get their line time and the same margin, and a line
// idle for longer is not waited for at all.
TEST(WaitUntilSent, WhereTheDriverCannotTellTheLineTimeAndTheMarginAreWaitedOut) {
  ScriptedQueue cannot_tell{{{Kind::CannotTell, 0, false}}};
  auto start = SteadyClock::now();
  EXPECT_EQ(WaitUntilSent(std::ref(cannot_tell), 115200, start + milliseconds(50), nullptr), LineResult::Done);
  EXPECT_GE(Since(start), milliseconds(50) + kDrainMargin);
  EXPECT_LT(Since(start), milliseconds(50) + kDrainMargin + milliseconds(100));

  start = SteadyClock::now();
  EXPECT_EQ(WaitUntilSent(std::ref(cannot_tell), 115200, start - kDrainMargin, nullptr), LineResult::Done);
  EXPECT_LT(Since(start), milliseconds(20));
}

TEST(WaitUntilSent, TheStopEndsItAtOnce) {
  StopSignal stop;
  // 4096 bytes at 1200 baud: half a minute of line time.
  ScriptedQueue never_empty{{{Kind::Holding, 4096, true}}};
  const auto start = SteadyClock::now();
  std::thread terminate([&] {
    std::this_thread::sleep_for(milliseconds(30));
    stop.Request();
  });
  EXPECT_EQ(WaitUntilSent(std::ref(never_empty), 1200, start, &stop), LineResult::Stopped);
  terminate.join();
  EXPECT_LT(Since(start), milliseconds(30) + milliseconds(200));
}

}  // namespace
