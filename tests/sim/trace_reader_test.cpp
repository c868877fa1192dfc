/*
 * Feeds recorded serial traces to ReadTrace as text and checks both outcomes: a list of parsed
 * lines, or one error that names a line and a reason. The first test parses a trace with every
 * kind of line and compares the results field by field. The second puts one malformed line between
 * good ones and expects the whole trace to be refused. Both go through Read, so no trace file is
 * needed on disk.
 */
#include "trace_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using gpsupload::sim::ReadTrace;
using gpsupload::sim::TraceError;
using gpsupload::sim::TraceLine;
using Kind = TraceLine::Kind;
using Bytes = std::vector<std::uint8_t>;

std::variant<std::vector<TraceLine>, TraceError> Read(const std::string& text) {
  std::istringstream in(text);
  return ReadTrace(in);
}

// Eleven lines go in and ten come out: the empty fifth line yields no entry but still counts, so
// the numbers step from 4 to 6. A rate of "-" is expected as 0.
TEST(TraceReader, ReadsEveryKindOfLineWithItsNumberTimeAndRate) {
  // As the uploader writes them; a long write split over two lines, an empty line, a
  // line that went through a mail program (CR LF) and lower-case hex a hand left.
  const auto read = Read(
      "     0.000      - = open /dev/ttyUSB0\n"
      "     0.001   4800 = /dev/ttyUSB0: baud=4800 parity=N data=8 stop=1\n"
      "     0.001   4800 > 24 50 4D 47 4E 43 4D 44 2C 56 45 52 53 49 4F 4E\n"
      "     0.002   4800 > 2C 32 2A 33 36 0D 0A\n"
      "\n"
      "     0.040   4800 < 24 50\r\n"
      "     1.542   4800 < (no byte within 1500 ms)\n"
      "  1234.567 115200 > 5b 0a\n"
      "     2.000      - = open /dev/ttyS1 failed: Permission denied\n"
      "     2.001      - = open COM9 failed\n"
      "     3.000   4800 = close\n");
  // The streamed message is evaluated only when the assertion fails, which is when the variant
  // holds a TraceError, so the std::get in it can't throw.
  ASSERT_TRUE(std::holds_alternative<std::vector<TraceLine>>(read))
      << std::get<TraceError>(read).reason;
  const auto& lines = std::get<std::vector<TraceLine>>(read);
  // Must stop the test on a mismatch, because the loop below indexes lines by the size of the
  // expected table.
  ASSERT_EQ(lines.size(), 10u);

  struct Expected {
    std::size_t number;
    std::uint32_t at_ms;
    std::uint32_t rate;
    Kind kind;
    Bytes bytes;
    std::string port;
  };
  // Times are seconds with three decimals turned into whole milliseconds: 1234.567 becomes
  // 1234567. Only the open and failed-open lines carry a port.
  const std::vector<Expected> expected{
      {1, 0, 0, Kind::kOpen, {}, "/dev/ttyUSB0"},
      {2, 1, 4800, Kind::kEvent, {}, ""},
      {3,
       1,
       4800,
       Kind::kWrite,
       {0x24, 0x50, 0x4D, 0x47, 0x4E, 0x43, 0x4D, 0x44, 0x2C, 0x56, 0x45, 0x52, 0x53, 0x49, 0x4F,
        0x4E},
       ""},
      {4, 2, 4800, Kind::kWrite, {0x2C, 0x32, 0x2A, 0x33, 0x36, 0x0D, 0x0A}, ""},
      {6, 40, 4800, Kind::kRead, {0x24, 0x50}, ""},
      {7, 1542, 4800, Kind::kNoByte, {}, ""},
      {8, 1234567, 115200, Kind::kWrite, {0x5B, 0x0A}, ""},
      {9, 2000, 0, Kind::kOpenFailed, {}, "/dev/ttyS1"},
      {10, 2001, 0, Kind::kOpenFailed, {}, "COM9"},
      {11, 3000, 4800, Kind::kClose, {}, ""},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(expected[i].number));
    EXPECT_EQ(lines[i].number, expected[i].number);
    EXPECT_EQ(lines[i].at_ms, expected[i].at_ms);
    EXPECT_EQ(lines[i].rate, expected[i].rate);
    EXPECT_EQ(lines[i].kind, expected[i].kind);
    EXPECT_EQ(lines[i].bytes, expected[i].bytes);
    EXPECT_EQ(lines[i].port, expected[i].port);
  }
  EXPECT_EQ(lines[4].text, "     0.040   4800 < 24 50") << "the CR is no part of the line";
}

TEST(TraceReader, AMalformedLineRefusesTheTraceWithItsNumber) {
  struct Case {
    std::string line;
    std::string reason;
  };
  // Each reason is compared as exact text. The range case is just past 32 bits: 4294968.000 s is
  // 4294968000 ms, above 4294967295. A doubled space and a trailing space share one reason.
  const std::vector<Case> cases{
      {"received 2502 bytes", "no time at the start of the line"},
      {"     0.01   4800 > 24", "no time at the start of the line"},
      {"4294968.000   4800 > 24", "a time beyond the trace's range"},
      {"     0.001 fast > 24", "no rate after the time"},
      {"     0.001   4800", "no direction and text after the rate"},
      {"     0.001   4800 >", "no direction and text after the rate"},
      {"     0.001   4800 ? 24", "unknown direction '?'"},
      {"     0.001   4800 > 2", "not a hex byte: \"2\""},
      {"     0.001   4800 > 24 5G", "not a hex byte: \"5G\""},
      {"     0.001   4800 < 24  50", "a space too many between or after the bytes"},
      {"     0.001   4800 > 245", "not a hex byte: \"245\""},
      {"     0.001   4800 < 24 50 ", "a space too many between or after the bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The bad line is third, after two valid ones, so the expected number is always 3. The valid
    // line after it shows that reading on does not rescue the trace.
    const auto read = Read(
        "     0.000      - = open /dev/ttyUSB0\n"
        "     0.001   4800 > 24 50\n" +
        c.line + "\n     0.002   4800 > 24 50\n");
    ASSERT_TRUE(std::holds_alternative<TraceError>(read));
    EXPECT_EQ(std::get<TraceError>(read).line, 3u);
    EXPECT_EQ(std::get<TraceError>(read).reason, c.reason);
  }
}

}  // namespace
