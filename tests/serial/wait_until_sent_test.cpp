#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

#include "serial/line_time.h"
#include "serial/runtime/stop_signal.h"
#include "serial/wait_until_sent.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using Kind = OutputQueueState::Kind;
using Tx = OutputQueueState::Transmitter;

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

// Time for the wait that only its own pauses move on; a stop due at
// `stop_after` is requested when a pause reaches it, and that pause ends
// there, as a real one would.
class VirtualTime {
 public:
  explicit VirtualTime(std::optional<microseconds> stop_after) {
    if (stop_after) stop_at_ = start_ + *stop_after;
  }
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;

  SteadyClock::time_point Start() const { return start_; }
  microseconds Elapsed() const { return std::chrono::duration_cast<microseconds>(now_ - start_); }
  const StopSignal* Stop() const { return &stop_; }
  const WaitTime& Time() const { return time_; }

 private:
  void Pause(microseconds duration) {
    ASSERT_GT(duration.count(), 0) << "a pause of nothing would spin";
    if (stop_at_ && now_ + duration >= *stop_at_) {
      now_ = *stop_at_;
      stop_.Request();
      return;
    }
    now_ += duration;
  }

  // Far from the clock's epoch, so that a line free long ago is a time too.
  const SteadyClock::time_point start_ = SteadyClock::time_point() + std::chrono::hours(1);
  SteadyClock::time_point now_ = start_;
  std::optional<SteadyClock::time_point> stop_at_;
  StopSignal stop_;
  const WaitTime time_{[this] { return now_; }, [this](microseconds duration, const StopSignal*) { Pause(duration); }};
};

// What the driver says, when the line will have sent what was written, and
// how the wait ends, in virtual time: its result, how often it asked, and
// when. 256 bytes at 4800 baud take 533 ms of line time: a USB adapter's
// FIFO holds them all once its driver's queue is empty.
TEST(WaitUntilSent, EndsOnWhatTheDriverSays) {
  constexpr auto kFifo = microseconds(533'333);  // 256 bytes at 4800 baud
  struct Case {
    const char* name;
    std::deque<OutputQueueState> answers;
    uint32_t rate;
    microseconds line_free_in;  // from the start; negative: free that long ago
    LineResult result;
    int asked;
    microseconds ended;
    std::optional<microseconds> stop_after = std::nullopt;
  };
  for (const Case& c : {
           Case{"empty at once", {{Kind::Holding, 0, Tx::Empty}}, 115200, milliseconds(50), LineResult::Done, 1,
                microseconds(0)},
           // 30 bytes: 2604 us at 115200, then 12: 1041 us, then the shortest step.
           Case{"queue drains",
                {{Kind::Holding, 30, Tx::Unknown}, {Kind::Holding, 12, Tx::Unknown}, {Kind::Holding, 0, Tx::Shifting},
                 {Kind::Holding, 0, Tx::Empty}},
                115200, microseconds(0), LineResult::Done, 4, microseconds(2604 + 1041 + 86)},
           Case{"port gone", {{Kind::Holding, 30, Tx::Unknown}, {Kind::Gone}}, 115200, microseconds(0),
                LineResult::Broken, 2, microseconds(2604)},
           // An adapter that never reports its transmitter empty is waited
           // for until the line time and the margin, and no longer.
           Case{"never says empty", {{Kind::Holding, 0, Tx::Shifting}}, 115200, milliseconds(50), LineResult::Done,
                1'746, milliseconds(150)},
           // A driver that cannot say whether its transmitter is empty: the
           // bytes written get their line time and the margin, asked about
           // every 20 ms in case the port goes away.
           Case{"adapter's FIFO", {{Kind::Holding, 0, Tx::Unknown}}, 4800, kFifo, LineResult::Done, 33,
                kFifo + kDrainMargin},
           Case{"adapter's FIFO after the queue",
                {{Kind::Holding, 200, Tx::Unknown}, {Kind::Holding, 0, Tx::Unknown}}, 4800, kFifo, LineResult::Done,
                33, kFifo + kDrainMargin},
           Case{"adapter's FIFO, line idle long since", {{Kind::Holding, 0, Tx::Unknown}}, 4800, -kDrainMargin,
                LineResult::Done, 1, microseconds(0)},
           Case{"adapter's FIFO, port gone",
                {{Kind::Holding, 0, Tx::Unknown}, {Kind::Holding, 0, Tx::Unknown}, {Kind::Gone}}, 4800, kFifo,
                LineResult::Broken, 3, milliseconds(40)},
           Case{"adapter's FIFO, stopped", {{Kind::Holding, 0, Tx::Unknown}}, 4800, kFifo, LineResult::Stopped, 2,
                milliseconds(30), milliseconds(30)},
           // A driver (a network port's server) that tells nothing of its
           // queue: the same line time and margin.
           Case{"cannot tell", {{Kind::CannotTell}}, 115200, milliseconds(50), LineResult::Done, 9,
                milliseconds(150)},
           Case{"cannot tell, line idle long since", {{Kind::CannotTell}}, 115200, -kDrainMargin, LineResult::Done,
                1, microseconds(0)},
       }) {
    ScriptedQueue queue{c.answers};
    VirtualTime time(c.stop_after);
    EXPECT_EQ(WaitUntilSent(std::ref(queue), c.rate, time.Start() + c.line_free_in, time.Stop(), time.Time()),
              c.result)
        << c.name;
    EXPECT_EQ(queue.asked, c.asked) << c.name;
    EXPECT_EQ(time.Elapsed(), c.ended) << c.name;
  }
}

// An adapter that never reports its transmitter empty: the wait ends a
// margin after the bytes' line time, and no sooner.
TEST(WaitUntilSent, ADriverThatNeverSaysEmptyIsWaitedForOnlyUntilTheLineTimeAndTheMargin) {
  ScriptedQueue never_empty{{{Kind::Holding, 0, Tx::Shifting}}};
  auto start = SteadyClock::now();
  EXPECT_EQ(WaitUntilSent(std::ref(never_empty), 115200, start + milliseconds(50), nullptr), LineResult::Done);
  EXPECT_GE(Since(start), milliseconds(50) + kDrainMargin);
  EXPECT_LT(Since(start), milliseconds(50) + kDrainMargin + milliseconds(400));

  // Bytes still in the driver's queue get their own line time, from now.
  ScriptedQueue queue_stuck{{{Kind::Holding, 1152, Tx::Unknown}}};  // 100 ms at 115200
  start = SteadyClock::now();
  EXPECT_EQ(WaitUntilSent(std::ref(queue_stuck), 115200, start, nullptr), LineResult::Done);
  EXPECT_GE(Since(start), milliseconds(100) + kDrainMargin);

  // Bytes whose line time ended long ago have gone, whatever the UART says.
  ScriptedQueue long_idle{{{Kind::Holding, 0, Tx::Shifting}}};
  start = SteadyClock::now();
  EXPECT_EQ(WaitUntilSent(std::ref(long_idle), 115200, start - std::chrono::seconds(1), nullptr),
            LineResult::Done);
  EXPECT_LT(Since(start), milliseconds(50));
}

// A driver (or a network port's server) that tells nothing of its queue:
// the bytes written get their line time and the same margin, and a line
// idle for longer is not waited for at all.
TEST(WaitUntilSent, WhereTheDriverCannotTellTheLineTimeAndTheMarginAreWaitedOut) {
  ScriptedQueue cannot_tell{{{Kind::CannotTell}}};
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
  ScriptedQueue never_empty{{{Kind::Holding, 4096, Tx::Shifting}}};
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
