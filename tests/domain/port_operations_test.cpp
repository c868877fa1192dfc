/*
 * Runs the port operations against a scripted device and a virtual clock, so that waits are
 * measured in exact milliseconds without real time passing. A context ties together the upload
 * state, clock, feedback, settings and an optional stop signal; the tests call the operations on
 * it and then compare the device's event list, the log and the clock. The last tests cover a stop
 * that arrives during a call and one that was there before it.
 */
#include <gtest/gtest.h>

#include "domain/port_operations.h"
#include "support/test_link.h"

namespace {

TEST(PortOperations, OpenReportsAndAppliesTheTimeouts) {
  TestLink link;
  link.device.AddPort("COM1");
  link.device.AddPort("COM2");
  // Set before the open, because OpenPort takes the timeouts from the state and hands them to the
  // device.
  link.state.PortTimeouts = kStandardTimeouts;

  EXPECT_TRUE(OpenPort(link.ctx, "COM1"));
  EXPECT_EQ(link.device.timeouts(), kStandardTimeouts);
  // Opening another port closes the first one before anything else.
  EXPECT_TRUE(OpenPort(link.ctx, "COM2"));
  // COM5 was never added, so its open fails; COM2 has been closed by then, which leaves no port
  // open.
  EXPECT_FALSE(OpenPort(link.ctx, "COM5"));
  EXPECT_FALSE(link.device.IsOpen());

  EXPECT_EQ(link.feedback.Messages(),
            (std::vector<std::string>{"Port COM1 opened", "Port COM2 opened", "Cannot open port COM5"}));
  EXPECT_EQ(link.feedback.Status(), "Cannot open port COM5");
  std::vector<std::string> events;
  for (const auto& e : link.device.events()) events.push_back(e.what + " " + e.detail);
  EXPECT_EQ(events, (std::vector<std::string>{"open COM1", "close COM1", "open COM2", "close COM2",
                                              "open-failed COM5"}));
}

// A rate change waits until the bytes written before it have left at the
// old rate: 24 bytes at 4800 baud take 50 ms.
TEST(PortOperations, NewLineSettingsWaitForTheBytesBeforeThem) {
  TestLink link;
  link.device.AddPort("COM1");
  ASSERT_TRUE(OpenPort(link.ctx, "COM1"));
  ASSERT_TRUE(ApplyLineSettings(link.ctx, LineConfig{4800, 8, LineConfig::Parity::None, 1}));
  // 24 bytes of 10 bits each (start, 8 data, stop) are 240 bits, and 240 / 4800 s is 50 ms.
  const Bytes command = ToBytes("$PMGNCMD,MPUPLOAD,2*72\r\n");
  const uint32_t written_at = link.clock.TickCount();
  WritePortBytes(link.ctx, command.data(), static_cast<uint32_t>(command.size()));
  EXPECT_EQ(link.clock.TickCount(), written_at);  // the write itself does not wait
  ASSERT_TRUE(ApplyLineSettings(link.ctx, LineConfig{115200, 8, LineConfig::Parity::None, 1}));

  std::vector<std::string> events;
  for (const auto& e : link.device.events()) {
    events.push_back(e.what + " " + e.detail + " @" + std::to_string(e.time - written_at));
  }
  // Only the last two events belong to the rate change; the drain has to come first, or the tail
  // of the command would leave at 115200 baud.
  const std::vector<std::string> tail(events.end() - 2, events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"drain 50 @50", "settings 115200 8N1 @50"}));
}

TEST(PortOperations, ReadOnASilentLineTakesTheTotalTimeoutAndKeepsTheByte) {
  TestLink link;
  link.device.AddPort("COM1");
  link.state.PortTimeouts = kStandardTimeouts;
  ASSERT_TRUE(OpenPort(link.ctx, "COM1"));

  // A value other than 0 shows that a timed-out read leaves the caller's byte alone.
  uint8_t byte = 0x42;
  const uint32_t start = link.clock.TickCount();
  EXPECT_FALSE(ReadPortByte(link.ctx, byte));
  EXPECT_EQ(byte, 0x42);
  EXPECT_EQ(link.clock.Since(start), 1500u);

  link.device.SendAfter(0, Bytes{0x17});
  const uint32_t second = link.clock.TickCount();
  EXPECT_TRUE(ReadPortByte(link.ctx, byte));
  EXPECT_EQ(byte, 0x17);
  EXPECT_EQ(link.clock.Since(second), 0u);
}

// A device whose open and line settings are cut short by the stop, as a
// network port's connection and its wait for the server's answer are.
class StoppedWhileWaiting : public ScriptedDevice {
 public:
  StoppedWhileWaiting(VirtualClock& clock, StopSignal& stop) : ScriptedDevice(clock), stop_(stop) {}
  // Raises the stop and then fails like an ordinary open, so OpenPort has to look at the stop
  // before it reports a port that cannot be opened.
  bool Open(const std::string& /*name*/, const StopSignal* /*stop*/) override {
    stop_.Request();
    return false;
  }
  LineResult Configure(const LineConfig& /*config*/, const StopSignal* /*stop*/) override {
    stop_.Request();
    return LineResult::Stopped;
  }

 private:
  StopSignal& stop_;
};

TEST(PortOperations, AnOpenOrSettingsCutShortByTheStopReportNothing) {
  for (const bool open : {true, false}) {
    // Built anew for each pass: a stop still raised from the first would end the second before it
    // reached the device.
    VirtualClock clock;
    StopSignal stop;
    StoppedWhileWaiting device(clock, stop);
    TestFeedback feedback;
    SettingsModel settings;
    UploadState state(device);
    UploadContext ctx{state, clock, feedback, settings, &stop};
    if (open) {
      EXPECT_THROW(OpenPort(ctx, "rfc2217://pi:3333"), UploadStopped);
    } else {
      EXPECT_THROW(ApplyLineSettings(ctx, LineConfig{4800, 8, LineConfig::Parity::None, 1}),
                   UploadStopped);
    }
    // One empty line is what an untouched log returns.
    EXPECT_EQ(feedback.Log(), std::vector<std::string>{""});
    EXPECT_TRUE(feedback.Events().empty());
  }
}

TEST(PortOperations, AStoppedContextTouchesNothing) {
  TestLink link;
  link.device.AddPort("COM1");
  StopSignal stop;
  link.ctx.stop = &stop;
  stop.Request();

  uint8_t byte = 0;
  const uint8_t out = 0x5B;
  EXPECT_THROW(OpenPort(link.ctx, "COM1"), UploadStopped);
  EXPECT_THROW(ReadPortByte(link.ctx, byte), UploadStopped);
  EXPECT_THROW(WritePortBytes(link.ctx, &out, 1), UploadStopped);
  EXPECT_THROW(Pause(link.ctx, 1000), UploadStopped);
  EXPECT_THROW(link.ctx.Report("late"), UploadStopped);
  EXPECT_THROW(link.ctx.IsOn(Option::SearchEveryPort), UploadStopped);
  EXPECT_THROW(link.ctx.Choose(ChoiceList::Ports, 1), UploadStopped);
  EXPECT_EQ(link.feedback.Log(), std::vector<std::string>{""});
  EXPECT_TRUE(link.device.events().empty());
  EXPECT_EQ(link.settings.ChosenIndex(ChoiceList::Ports), -1);
  // Still the starting tick: Pause threw before its 1000 ms began.
  EXPECT_EQ(link.clock.TickCount(), 1000u);
}

}  // namespace
