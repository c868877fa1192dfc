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

}  // namespace
