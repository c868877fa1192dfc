#include <gtest/gtest.h>

#include <chrono>

#include "serial/line_time.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(LineTime, TenBitsAByteAtTheRateAndTheSlowestWhenItIsNotKnown) {
  struct Case {
    uint64_t bytes;
    uint32_t rate;
    microseconds time;
  };
  for (const Case& c : {
           Case{1034, 115200, microseconds(89'756)},  // a full data frame
           Case{6, 115200, microseconds(520)},        // the end frame
           Case{24, 4800, microseconds(50'000)},      // an upload command at a search rate
           Case{1, 1200, microseconds(8'333)},
           Case{1, 0, microseconds(8'333)},  // no rate known: counted as 1200
           Case{0, 115200, microseconds(0)},
       }) {
    EXPECT_EQ(LineTime(c.bytes, c.rate), c.time) << c.bytes << " bytes at " << c.rate;
  }
}

TEST(LineTime, AWriteMayWaitForItsBytesAFullDriverBufferAndTenMargins) {
  EXPECT_EQ(WriteBound(1034, 115200), LineTime(1034 + 4096, 115200) + milliseconds(1000));
  EXPECT_EQ(WriteBound(6, 0), LineTime(6 + 4096, 1200) + milliseconds(1000));
}

TEST(LineSchedule, WritesFollowEachOtherOnTheLineAndAnIdleLineStartsAfresh) {
  using SteadyClock = std::chrono::steady_clock;
  const SteadyClock::time_point t0{std::chrono::seconds(100)};
  LineSchedule line;
  EXPECT_EQ(line.Left(t0), microseconds(0));

  line.Count(1034, 115200, t0);
  EXPECT_EQ(line.Left(t0), microseconds(89'756));
  EXPECT_EQ(line.Left(t0 + milliseconds(50)), microseconds(39'756));
  // A second frame while the first is still going out waits behind it.
  line.Count(1034, 115200, t0 + milliseconds(50));
  EXPECT_EQ(line.FreeAt(), t0 + 2 * microseconds(89'756));
  EXPECT_EQ(line.Left(t0 + milliseconds(500)), microseconds(0));
  // After a pause the next bytes start when they are written.
  line.Count(6, 115200, t0 + milliseconds(500));
  EXPECT_EQ(line.FreeAt(), t0 + milliseconds(500) + microseconds(520));

  line.Clear();
  EXPECT_EQ(line.Left(t0), microseconds(0));
}

// A rate nobody knows invents no line time: counted at the slowest rate, a
// frame would hold the next reply's read for seconds.
TEST(LineSchedule, BytesAtAnUnknownRateCountNothing) {
  using SteadyClock = std::chrono::steady_clock;
  const SteadyClock::time_point t0{std::chrono::seconds(100)};
  LineSchedule line;
  line.Count(1034, 0, t0);
  EXPECT_EQ(line.Left(t0), microseconds(0));
  line.Count(1034, 115200, t0);
  line.Count(1034, 0, t0);
  EXPECT_EQ(line.Left(t0), microseconds(89'756));
}

}  // namespace
