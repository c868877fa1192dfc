#include <gtest/gtest.h>

#include <string>

#include "serial/comm_timeouts.h"
#include "serial/line_time.h"
#include "simulation/simulated_port.h"
#include "simulation/step_log.h"
#include "simulation/virtual_line.h"
#include "simulation/virtual_time.h"

namespace simulation {
namespace {

using namespace std::chrono_literals;

const std::string kVersionQuery = "$PMGNCMD,VERSION,2*36\r\n";

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A port on a line of `kind` to a receiver in NMEA mode at 4800 baud, opened
// and set to `rate`, outside any upload.
struct LineBench {
  explicit LineBench(LineKind kind, uint32_t rate = 4800, gpsupload::sim::ReceiverOptions options = {})
      : line(kind, options, time.Now()), port(time, line, log) {
    EXPECT_TRUE(port.Open(SimulatedPort::kReceiverPort, nullptr));
    port.SetTimeouts(kStandardTimeouts);
    EXPECT_EQ(port.Configure({rate}, nullptr), LineResult::Done);
  }
  LineResult Write(const Bytes& bytes) { return port.Write(bytes.data(), bytes.size(), nullptr); }
  // Every byte that comes within `span`, and when the last one came.
  Bytes ReadFor(Micros span, Micros* last = nullptr) {
    Bytes bytes;
    const Micros end = time.Now() + span;
    while (time.Now() < end) {
      uint8_t byte = 0;
      if (port.ReadByte(byte, nullptr) != LineResult::Done) continue;
      bytes.push_back(byte);
      if (last != nullptr) *last = time.Now();
    }
    return bytes;
  }
  // How many bytes of the host's first write the receiver has at `when`.
  size_t DeliveredAt(Micros when) {
    time.AdvanceTo(when);
    line.CatchUp(when);
    return line.writes().front().delivered;
  }

  VirtualTime time;
  StepLog log;
  VirtualLine line;
  SimulatedPort port;
};

// Ten bytes written at 4800 baud (2083.3 us each): when each kind of line
// has them all at the far end.
TEST(VirtualLine, EachKindDeliversTheBytesWrittenWhenItsKindSays) {
  struct Case {
    LineKind kind;
    Micros none_yet;  // from the write: not one byte has arrived yet
    Micros some;      // some, not all
    Micros all;
  };
  const Case cases[] = {
      {LineKind::AtRate, 2000us, 10'000us, 20'834us},
      {LineKind::AdapterFifo, 2000us, 10'000us, 20'834us},
      {LineKind::PseudoTerminal, 29us, 29us, 30us},
      {LineKind::NetworkPort, 499us, 499us, 500us},
      // Written at 1 ms: the adapter takes them on its 16 ms tick.
      {LineKind::UsbBursts, 17'000us, 26'000us, 36'834us},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LineKindName(c.kind));
    LineBench bench(c.kind);
    bench.time.AdvanceTo(1000us);
    ASSERT_EQ(bench.Write(Bytes(10, 0x20)), LineResult::Done);
    const Micros written = 1000us;
    EXPECT_EQ(bench.DeliveredAt(written + c.none_yet), 0u);
    const size_t some = bench.DeliveredAt(written + c.some);
    if (c.some != c.none_yet) {
      EXPECT_GT(some, 0u);
      EXPECT_LT(some, 10u);
    }
    EXPECT_EQ(bench.DeliveredAt(written + c.all), 10u);
  }
}

// A UART that says when its transmitter is empty ends the wait until sent
// with the last byte; where the driver cannot tell, the wait gives the line
// time at the rate and the drain margin.
TEST(VirtualLine, TheWaitUntilSentEndsWhenTheDriverCanTellOrAfterTheMargin) {
  const Micros line_time = LineTime(100, 115200);
  struct Case {
    LineKind kind;
    Micros at_least;
    Micros at_most;
  };
  const Case cases[] = {
      {LineKind::AtRate, line_time, line_time + 1000us},
      {LineKind::AdapterFifo, line_time + kDrainMargin, line_time + kDrainMargin + 1000us},
      {LineKind::PseudoTerminal, line_time + kDrainMargin, line_time + kDrainMargin + 1000us},
      {LineKind::NetworkPort, line_time + kDrainMargin, line_time + kDrainMargin + 1000us},
      {LineKind::UsbBursts, line_time + kDrainMargin, line_time + kDrainMargin + 1000us},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LineKindName(c.kind));
    LineBench bench(c.kind, 115200);
    bench.time.AdvanceTo(16'000us);  // on the USB adapter's tick
    ASSERT_EQ(bench.Write(Bytes(100, 0x20)), LineResult::Done);
    const Micros start = bench.time.Now();
    EXPECT_EQ(bench.port.WaitUntilSent(nullptr), LineResult::Done);
    EXPECT_GE(bench.time.Now() - start, c.at_least);
    EXPECT_LE(bench.time.Now() - start, c.at_most);
    EXPECT_TRUE(bench.line.writes().front().Whole());
  }
}

// The version query written at 4800, then the line switched to 115200 at
// once: the query still goes at 4800 and the receiver answers it, at 4800,
// which reaches a host now at 115200 as garbage, byte for byte.
TEST(VirtualLine, ARateChangeAffectsOnlyTheBytesWrittenAfterIt) {
  LineBench bench(LineKind::AtRate);
  ASSERT_EQ(bench.Write(Text(kVersionQuery)), LineResult::Done);
  ASSERT_EQ(bench.port.Configure({115200}, nullptr), LineResult::Done);
  const Bytes answer = bench.ReadFor(1s);
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(std::count(answer.begin(), answer.end(), '$'), 0);
  EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n'), 0);
  // The same at 4800 throughout: the version sentence, whole.
  LineBench same(LineKind::AtRate);
  ASSERT_EQ(same.Write(Text(kVersionQuery)), LineResult::Done);
  const Bytes sentence = same.ReadFor(1s);
  EXPECT_EQ(sentence.size(), answer.size());
  ASSERT_FALSE(sentence.empty());
  EXPECT_EQ(sentence.front(), '$');
  EXPECT_EQ(sentence.back(), '\n');
}

// A read waits for the next byte's arrival, or for its time-out (a one-byte
// read's total: 1500 ms), in virtual time.
TEST(VirtualLine, AReadEndsWhenItsByteArrivesOrAtItsTimeOut) {
  LineBench bench(LineKind::AtRate);
  uint8_t byte = 0;
  EXPECT_EQ(bench.port.ReadByte(byte, nullptr), LineResult::TimedOut);
  EXPECT_EQ(bench.time.Now(), 1500ms);

  ASSERT_EQ(bench.Write(Text(kVersionQuery)), LineResult::Done);
  EXPECT_EQ(bench.port.ReadByte(byte, nullptr), LineResult::Done);
  EXPECT_EQ(byte, '$');
  // The query's 23 bytes out, then the answer's first byte back, at 4800.
  const Micros expected = 1500ms + LineTime(23 + 1, 4800);
  EXPECT_LE(bench.time.Now() - expected, 2us);
  EXPECT_LE(expected - bench.time.Now(), 2us);
}

// What the far end sends reaches the host through a USB adapter on its
// latency tick.
TEST(VirtualLine, AUsbAdapterHandsTheAnswerOnOnItsTick) {
  LineBench bench(LineKind::UsbBursts);
  ASSERT_EQ(bench.Write(Text(kVersionQuery)), LineResult::Done);
  Micros last{0};
  const Bytes sentence = bench.ReadFor(1s, &last);
  ASSERT_FALSE(sentence.empty());
  EXPECT_EQ(last.count() % 16'000, 0);
}

TEST(VirtualLine, FaultsAtTheLine) {
  {
    SCOPED_TRACE("hang-up: reads and writes are broken from then on, and the port does not open again");
    LineBench bench(LineKind::AtRate);
    bench.line.HangUp(bench.time.Now());
    uint8_t byte = 0;
    EXPECT_EQ(bench.port.ReadByte(byte, nullptr), LineResult::Broken);
    EXPECT_EQ(bench.Write(Bytes{0x55}), LineResult::Broken);
    EXPECT_FALSE(bench.port.Open(SimulatedPort::kReceiverPort, nullptr));
  }
  {
    SCOPED_TRACE("a far end that takes no bytes: the write waits out its bound and gives up");
    LineBench bench(LineKind::AtRate);
    bench.line.StopTaking();
    EXPECT_EQ(bench.Write(Bytes(6, 0)), LineResult::TimedOut);
    EXPECT_EQ(bench.time.Now(), WriteBound(6, 4800));
    EXPECT_TRUE(bench.line.writes().empty());
  }
  {
    SCOPED_TRACE("silence: the receiver answers, and nothing of it reaches the host");
    LineBench bench(LineKind::AtRate);
    ASSERT_EQ(bench.Write(Text(kVersionQuery)), LineResult::Done);
    bench.line.SilenceUntilNextWrite();
    EXPECT_TRUE(bench.ReadFor(3s).empty());
  }
  {
    SCOPED_TRACE("an answer held back to just after the read's time-out");
    LineBench bench(LineKind::PseudoTerminal);
    ASSERT_EQ(bench.Write(Text(kVersionQuery)), LineResult::Done);
    bench.line.HoldArrivals(bench.time.Now() + bench.port.ReadTimeout() + 1ms);
    uint8_t byte = 0;
    EXPECT_EQ(bench.port.ReadByte(byte, nullptr), LineResult::TimedOut);
    EXPECT_EQ(bench.port.ReadByte(byte, nullptr), LineResult::Done);
    EXPECT_EQ(byte, '$');
  }
}

// The port counts its line time with the engine's own backlog: a frame's
// line time at the rate after its write, nothing once the far end answered.
TEST(VirtualLine, ThePortKeepsItsLineTimeAsTheBackendsDo) {
  LineBench bench(LineKind::PseudoTerminal, 115200);
  ASSERT_EQ(bench.Write(Bytes(1030, 0x20)), LineResult::Done);
  EXPECT_EQ(bench.port.LineTimeLeft(), LineTime(1030, 115200));
  bench.port.NoteAnswer();
  EXPECT_EQ(bench.port.LineTimeLeft(), 0us);
}

}  // namespace
}  // namespace simulation
