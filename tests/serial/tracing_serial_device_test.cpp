#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "domain/port_operations.h"
#include "serial/runtime/stop_signal.h"
#include "serial/tracing_serial_device.h"
#include "support/captured_stream.h"
#include "support/test_link.h"

namespace {

TEST(Trace, EveryByteWithTimeSpeedAndDirection) {
  VirtualClock clock(100);
  ScriptedDevice inner(clock);
  inner.AddPort("COM1");
  CapturedStream out;
  {
    TracingSerialDevice device(inner, clock, out.get());
    device.SetTimeouts(kStandardTimeouts);
    EXPECT_FALSE(device.Open("COM9", nullptr));
    ASSERT_TRUE(device.Open("COM1", nullptr));
    EXPECT_EQ(device.Configure({4800, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
    const uint8_t query[] = {0x24, 0x50, 0x0D, 0x0A};
    device.Write(query, sizeof query, nullptr);
    inner.SendAfter(250, Bytes{0x8E, 0x00});
    uint8_t byte = 0;
    EXPECT_EQ(device.ReadByte(byte, nullptr), LineResult::Done);
    EXPECT_EQ(device.ReadByte(byte, nullptr), LineResult::Done);
    EXPECT_NE(device.ReadByte(byte, nullptr), LineResult::Done);
    inner.Close();
    EXPECT_EQ(device.Configure({9600, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Broken);
    ASSERT_TRUE(device.Open("COM1", nullptr));
    EXPECT_EQ(device.Configure({115200, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
    const uint8_t go = 0x6A;
    device.Write(&go, 1, nullptr);
  }
  const std::string text = out.Close();
  EXPECT_EQ(text,
            "     0.000      - = open COM9 failed: No such file or directory\n"
            "     0.000      - = open COM1\n"
            "     0.000   4800 = line 4800 8N1\n"
            "     0.000   4800 > 24 50 0D 0A\n"
            "     0.250   4800 < 8E 00\n"
            "     1.750   4800 < (no byte within 1500 ms)\n"
            "     1.750   4800 = line 9600 8N1 (not applied)\n"
            "     1.750   4800 = port went away\n"
            "     1.750      - = open COM1\n"
            "     1.750 115200 = line 115200 8N1\n"
            "     1.750 115200 > 6A\n");
}

// A port name is outside input: a line end in it would split the trace's
// line (and a replay would refuse the trace), another control byte would act
// on the terminal it is shown on. Several ports' traces on one stream start
// each line with their port.
TEST(Trace, PortNamesEscapedAndEachLineMarkedWithItsPortWhenAsked) {
  VirtualClock clock(100);
  ScriptedDevice inner(clock);
  const std::string name = "/tmp/a\nb\x1b";
  inner.AddPort(name);
  const uint8_t go = 0x6A;
  CapturedStream plain;
  {
    TracingSerialDevice device(inner, clock, plain.get());
    ASSERT_TRUE(device.Open(name, nullptr));
    device.Write(&go, 1, nullptr);
  }
  EXPECT_EQ(plain.Close(),
            "     0.000      - = open /tmp/a\\x0Ab\\x1B\n"
            "     0.000      - > 6A\n");
  CapturedStream marked;
  {
    TracingSerialDevice device(inner, clock, marked.get(), name);
    ASSERT_TRUE(device.Open(name, nullptr));
    device.Write(&go, 1, nullptr);
  }
  EXPECT_EQ(marked.Close(),
            "/tmp/a\\x0Ab\\x1B:      0.000      - = open /tmp/a\\x0Ab\\x1B\n"
            "/tmp/a\\x0Ab\\x1B:      0.000      - > 6A\n");
}

// A read cut short by the upload's stop is no silence of the receiver: a
// replay would take "no byte" for a receiver that did not answer.
TEST(Trace, StoppedReadIsTracedAsAStopNotAsSilence) {
  VirtualClock clock(0);
  ScriptedDevice inner(clock);
  inner.AddPort("COM1");
  CapturedStream out;
  {
    TracingSerialDevice device(inner, clock, out.get());
    device.SetTimeouts(kStandardTimeouts);
    ASSERT_TRUE(device.Open("COM1", nullptr));
    inner.SendAfter(10, Bytes{0xAA});
    uint8_t byte = 0;
    ASSERT_EQ(device.ReadByte(byte, nullptr), LineResult::Done);
    StopSignal stop;
    stop.Request();
    EXPECT_EQ(device.ReadByte(byte, &stop), LineResult::Stopped);
  }
  EXPECT_EQ(out.Close(),
            "     0.000      - = open COM1\n"
            "     0.010      - < AA\n"
            "     0.010      - = read stopped\n");
}

// A device that is always silent and keeps nothing: only the trace layer's
// own state is shared between the two threads below.
class SilentDevice : public SerialDevice {
 public:
  bool Open(const std::string&, const StopSignal*) override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  void SetTimeouts(const CommTimeouts&) override {}
  LineResult Configure(const LineConfig&, const StopSignal*) override { return LineResult::Done; }
  LineResult DiscardInput(const StopSignal*) override { return LineResult::Done; }
  LineResult ReadByte(uint8_t&, const StopSignal*) override { return LineResult::TimedOut; }
  LineResult Write(const uint8_t*, size_t, const StopSignal*) override { return LineResult::Done; }
  LineResult WaitUntilSent(const StopSignal*) override { return LineResult::Done; }
  void NoteAnswer() override {}
  std::chrono::microseconds LineTimeLeft() const override { return std::chrono::microseconds(0); }
  LineAbilities Abilities() const override { return {}; }
};

// The time-outs named in a silent read's line are set from the user
// interface's side (a new open) while the worker reads; under
// ThreadSanitizer this fails when they are written outside the trace's lock.
TEST(Trace, TimeoutsSetWhileAnotherThreadReads) {
  VirtualClock clock(0);
  SilentDevice inner;
  CapturedStream out;
  {
    TracingSerialDevice device(inner, clock, out.get());
    device.SetTimeouts(kStandardTimeouts);
    std::atomic<bool> done{false};
    std::thread reader([&] {
      uint8_t byte = 0;
      for (int i = 0; i < 200; ++i) device.ReadByte(byte, nullptr);
      done = true;
    });
    CommTimeouts other = kStandardTimeouts;
    other.ReadTotalTimeoutConstant = 0;
    for (int i = 0; !done; ++i) device.SetTimeouts(i % 2 == 0 ? kStandardTimeouts : other);
    reader.join();
  }
  const std::string text = out.Close();
  // Every silent read is traced once, naming one of the two time-outs whole.
  size_t lines = 0;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    EXPECT_TRUE(line.ends_with("< (no byte within 1500 ms)") || line.ends_with("< (no byte within 500 ms)"))
        << line;
    ++lines;
  }
  EXPECT_EQ(lines, 200u);
}

}  // namespace
