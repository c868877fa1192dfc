#include <gtest/gtest.h>

#include <chrono>

#include "serial/line_backlog.h"
#include "serial/line_time.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

const SteadyClock::time_point t0{std::chrono::seconds(100)};
const microseconds kFrameTime(89'756);  // 1034 bytes at 115200

TEST(LineBacklog, WritesFollowEachOtherOnTheLineAndAnIdleLineStartsAfresh) {
  LineBacklog line;
  EXPECT_EQ(line.Left(t0), microseconds(0));

  line.Written(1034, 115200, t0);
  EXPECT_EQ(line.Left(t0), kFrameTime);
  EXPECT_EQ(line.Left(t0 + milliseconds(50)), microseconds(39'756));
  // A second frame while the first is still going out waits behind it.
  line.Written(1034, 115200, t0 + milliseconds(50));
  EXPECT_EQ(line.FreeAt(), t0 + 2 * kFrameTime);
  EXPECT_EQ(line.Left(t0 + milliseconds(500)), microseconds(0));
  // After a pause the next bytes start when they are written.
  line.Written(6, 115200, t0 + milliseconds(500));
  EXPECT_EQ(line.FreeAt(), t0 + milliseconds(500) + microseconds(520));

  line.Clear();
  EXPECT_EQ(line.Left(t0), microseconds(0));
  EXPECT_EQ(line.Unanswered(), 0u);
}

// A line faster than its rate answers each frame at once. Counted at the
// rate alone, a frame's line time would pile up behind every frame (three
// minutes over 2 MiB); each answer proves the frame arrived, so what is
// ahead is never more than the frame written since.
TEST(LineBacklog, AnAnswerProvesWhatWasWrittenBeforeItHasArrived) {
  LineBacklog line;
  SteadyClock::time_point now = t0;
  for (int frame = 0; frame < 2048; ++frame) {
    line.Written(1034, 115200, now);
    ASSERT_EQ(line.Left(now), kFrameTime) << "frame " << frame;
    now += milliseconds(1);  // the reply came a millisecond later
    line.Answered();
    ASSERT_EQ(line.Left(now), microseconds(0)) << "frame " << frame;
  }
  // The end frame after the last reply has its own six bytes ahead, no more.
  line.Written(6, 115200, now);
  EXPECT_EQ(line.Left(now), microseconds(520));
  EXPECT_EQ(line.Unanswered(), 6u);
}

// Without answers (a receiver gone silent, queries at a rate it does not
// hear) no more can be ahead than was written since the last answer, nor
// more than the system and an adapter hold.
TEST(LineBacklog, WhatIsAheadNeverExceedsWhatCanBeInFlight) {
  struct Case {
    const char* name;
    uint64_t bytes_each;
    int writes;
    uint32_t rate;
    microseconds left_at_last_write;
  };
  for (const Case& c : {
           Case{"frames back to back", 1034, 20, 115200, LineTime(kInFlightLimit, 115200)},
           Case{"one frame", 1034, 1, 115200, kFrameTime},
           Case{"queries at 4800", 23, 3, 4800, 3 * LineTime(23, 4800)},
           Case{"a flood at 1200", 4096, 4, 1200, LineTime(kInFlightLimit, 1200)},
       }) {
    LineBacklog line;
    for (int i = 0; i < c.writes; ++i) line.Written(c.bytes_each, c.rate, t0);
    EXPECT_EQ(line.Left(t0), c.left_at_last_write) << c.name;
    EXPECT_EQ(line.Unanswered(), c.bytes_each * static_cast<uint64_t>(c.writes)) << c.name;
  }
}

// A rate nobody knows invents no line time: counted at the slowest rate, a
// frame would hold the next reply's read for seconds.
TEST(LineBacklog, BytesAtAnUnknownRateCountNoTime) {
  LineBacklog line;
  line.Written(1034, 0, t0);
  EXPECT_EQ(line.Left(t0), microseconds(0));
  line.Written(1034, 115200, t0);
  line.Written(1034, 0, t0);
  EXPECT_EQ(line.Left(t0), kFrameTime);
}

}  // namespace
