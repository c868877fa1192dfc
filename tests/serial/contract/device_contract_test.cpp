// The promises of the device interface, written once and run against
// every backend: this system's own device on its stand-in for a port, and
// the network device as rfc2217:// and as socket:// through a server on
// 127.0.0.1. A promise a backend cannot keep is listed in kCannotKeep, the
// one place that says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "contract_line.h"
#include "serial/line_time.h"
#include "serial/runtime/stop_signal.h"
#include "support/delayed_stop.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// What a backend cannot promise, by backend and row, and why.
const std::map<std::pair<std::string, std::string>, const char*> kCannotKeep = {
    {{"socket", "ARefusedRateLeavesTheLineAsItWas"},
     "a raw TCP port has no line control: no rate is refused, none applied"},
    {{"win32-pipe", "ARefusedRateLeavesTheLineAsItWas"},
     "a named pipe stands in for the port: it has no line settings"},
    {{"win32-pipe", "AStopEndsASettingsChangeAtOnce"},
     "a named pipe stands in for the port: it has no line settings"},
};

std::vector<ContractBackend> AllBackends() {
  std::vector<ContractBackend> all = SystemContractBackends();
  for (ContractBackend& backend : NetworkContractBackends()) all.push_back(std::move(backend));
  return all;
}

// A stop is heard within this of its request.
constexpr auto kStopHeard = 100ms;
// A frame, as the transfer writes it.
const Bytes kFrame(1034, 0x5B);

class DeviceContract : public testing::TestWithParam<ContractBackend> {
 protected:
  void SetUp() override {
    const std::string row = testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string name = row.substr(0, row.find('/'));
    if (const auto cannot = kCannotKeep.find({GetParam().name, name}); cannot != kCannotKeep.end()) {
      GTEST_SKIP() << GetParam().name << " cannot keep this: " << cannot->second;
    }
    line_ = GetParam().make();
  }

  // The line open at `rate`, with short reads.
  SerialDevice& Opened(uint32_t rate = 115200) {
    EXPECT_TRUE(line_->Open(rate)) << GetParam().name;
    line_->Device().SetTimeouts(CommTimeouts{0, 0, 200, 0, 0});
    return line_->Device();
  }

  // Writes frames until the far end, which reads nothing, holds up one;
  // `last_start` is when that write began.
  static LineResult FillTheLine(SerialDevice& device, const StopSignal* stop, SteadyClock::time_point& last_start) {
    LineResult result = LineResult::Done;
    for (int i = 0; i < 100000 && result == LineResult::Done; ++i) {
      last_start = SteadyClock::now();
      result = device.Write(kFrame.data(), kFrame.size(), stop);
    }
    return result;
  }

  std::unique_ptr<ContractLine> line_;
};

TEST_P(DeviceContract, AReadOfNothingEndsTimedOutAtItsLimit) {
  SerialDevice& device = Opened();
  uint8_t byte = 0x5A;
  const auto start = SteadyClock::now();
  EXPECT_EQ(device.ReadByte(byte, nullptr), LineResult::TimedOut);
  EXPECT_GE(MsSince(start), 190);
  EXPECT_LT(MsSince(start), 600);
  EXPECT_EQ(byte, 0x5A);
}

TEST_P(DeviceContract, AStopEndsAReadAtOnce) {
  SerialDevice& device = Opened();
  device.SetTimeouts(CommTimeouts{0, 0, 5000, 0, 0});
  StopSignal stop;
  DelayedStop stopper(stop, 100ms);
  uint8_t byte = 0x5A;
  EXPECT_EQ(device.ReadByte(byte, &stop), LineResult::Stopped);
  EXPECT_LT(SteadyClock::now() - stopper.RequestedAt(), kStopHeard);
  EXPECT_EQ(byte, 0x5A);
}

TEST_P(DeviceContract, AStopEndsAWriteThatWaitsForRoomAtOnce) {
  SerialDevice& device = Opened();
  line_->StopReading();
  StopSignal stop;
  DelayedStop stopper(stop, 300ms);
  SteadyClock::time_point last_start;
  EXPECT_EQ(FillTheLine(device, &stop, last_start), LineResult::Stopped);
  // Writes that found room may have gone on past the stop; the one that
  // waited ended on it.
  EXPECT_LT(SteadyClock::now() - std::max(stopper.RequestedAt(), last_start), kStopHeard);
}

// Bytes that have come, some already read ahead, never hide a stop: once
// it is requested, a read, a write and a wait until sent each end Stopped
// at once and take nothing; the bytes are still there afterwards.
TEST_P(DeviceContract, BytesWaitingNeverHideAStop) {
  SerialDevice& device = Opened();
  ASSERT_TRUE(line_->Send(Bytes(512, 0x8E)));
  uint8_t byte = 0;
  ASSERT_EQ(device.ReadByte(byte, nullptr), LineResult::Done);
  std::this_thread::sleep_for(50ms);  // the rest has arrived
  StopSignal stop;
  stop.Request();
  byte = 0x5A;
  const auto start = SteadyClock::now();
  EXPECT_EQ(device.ReadByte(byte, &stop), LineResult::Stopped);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(device.Write(kFrame.data(), kFrame.size(), &stop), LineResult::Stopped);
  EXPECT_EQ(device.WaitUntilSent(&stop), LineResult::Stopped);
  EXPECT_LT(SteadyClock::now() - start, kStopHeard);
  // The stopped write put nothing on the line.
  EXPECT_EQ(device.LineTimeLeft(), std::chrono::microseconds(0));
  EXPECT_EQ(device.ReadByte(byte, nullptr), LineResult::Done);
  EXPECT_EQ(byte, 0x8E);
}

// Bytes at 1200 baud the far end does not take: seconds of line time to wait.
TEST_P(DeviceContract, AStopEndsAWaitUntilSent) {
  SerialDevice& device = Opened(1200);
  line_->StopReading();
  const Bytes query(240, 0x24);  // 2 s at 1200 baud
  ASSERT_EQ(device.Write(query.data(), query.size(), nullptr), LineResult::Done);
  StopSignal stop;
  DelayedStop stopper(stop, 100ms);
  EXPECT_EQ(device.WaitUntilSent(&stop), LineResult::Stopped);
  EXPECT_LT(SteadyClock::now() - stopper.RequestedAt(), kStopHeard);
}

// A far end that does not answer settings (a server): the stop ends the
// wait for its answer. A local driver answers at once.
TEST_P(DeviceContract, AStopEndsASettingsChangeAtOnce) {
  SerialDevice& device = Opened(4800);
  line_->WithholdAnswers();
  StopSignal stop;
  DelayedStop stopper(stop, 100ms);
  const auto start = SteadyClock::now();
  const LineResult result = device.Configure({115200, 8, LineConfig::Parity::None, 1}, &stop);
  EXPECT_TRUE(result == LineResult::Done || result == LineResult::Stopped) << static_cast<int>(result);
  if (result == LineResult::Stopped) {
    EXPECT_LT(SteadyClock::now() - stopper.RequestedAt(), kStopHeard);
  } else {
    EXPECT_LT(SteadyClock::now() - start, kStopHeard);
  }
}

// The far end hangs up while a read waits, before a read, before a write
// and while a write waits for room: each is Broken at once, not at its
// time-out or its bound, and so is every call after it.
TEST_P(DeviceContract, AHangUpIsBroken) {
  enum class During { WaitingRead, Read, Write, StalledWrite };
  for (const During during : {During::WaitingRead, During::Read, During::Write, During::StalledWrite}) {
    SCOPED_TRACE(static_cast<int>(during));
    line_ = GetParam().make();
    SerialDevice& device = Opened();
    device.SetTimeouts(CommTimeouts{0, 0, 3000, 0, 0});
    uint8_t byte = 0x5A;
    LineResult result = LineResult::Done;
    auto start = SteadyClock::now();
    if (during == During::WaitingRead || during == During::StalledWrite) {
      if (during == During::StalledWrite) line_->StopReading();
      std::thread far_end([&] {
        std::this_thread::sleep_for(200ms);
        line_->HangUp();
      });
      start = SteadyClock::now();
      if (during == During::WaitingRead) {
        result = device.ReadByte(byte, nullptr);
      } else {
        // Frames until one waits for room; the hang-up ends that one.
        for (int i = 0; i < 100000 && result == LineResult::Done; ++i) {
          result = device.Write(kFrame.data(), kFrame.size(), nullptr);
        }
      }
      far_end.join();
    } else {
      line_->HangUp();
      std::this_thread::sleep_for(20ms);  // the far end's end has reached this side
      start = SteadyClock::now();
      result = during == During::Read ? device.ReadByte(byte, nullptr)
                                      : device.Write(kFrame.data(), kFrame.size(), nullptr);
    }
    EXPECT_EQ(result, LineResult::Broken);
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(byte, 0x5A);

    const auto after = SteadyClock::now();
    EXPECT_EQ(device.ReadByte(byte, nullptr), LineResult::Broken);
    EXPECT_EQ(device.Write(kFrame.data(), kFrame.size(), nullptr), LineResult::Broken);
    EXPECT_EQ(device.DiscardInput(nullptr), LineResult::Broken);
    EXPECT_EQ(device.Configure({4800, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Broken);
    EXPECT_LT(MsSince(after), 200);
  }
}

TEST_P(DeviceContract, AUseAfterCloseIsBroken) {
  SerialDevice& device = Opened();
  device.Close();
  uint8_t byte = 0x5A;
  const auto start = SteadyClock::now();
  EXPECT_EQ(device.ReadByte(byte, nullptr), LineResult::Broken);
  EXPECT_EQ(device.Write(kFrame.data(), kFrame.size(), nullptr), LineResult::Broken);
  EXPECT_EQ(device.DiscardInput(nullptr), LineResult::Broken);
  EXPECT_EQ(device.Configure({4800, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Broken);
  // Nothing of ours is on a closed line.
  EXPECT_EQ(device.WaitUntilSent(nullptr), LineResult::Done);
  EXPECT_LT(MsSince(start), 100);
  EXPECT_EQ(byte, 0x5A);
}

// A far end that takes nothing: frames go until the line is full, and the
// write that finds no room gives up at its bound.
TEST_P(DeviceContract, AWriteTheFarEndNeverReadsEndsAtItsBound) {
  SerialDevice& device = Opened();
  line_->StopReading();
  SteadyClock::time_point last_start;
  EXPECT_EQ(FillTheLine(device, nullptr, last_start), LineResult::TimedOut);
  // It waited at least the frame's line time for room, and no longer than its bound.
  EXPECT_GE(SteadyClock::now() - last_start, LineTime(kFrame.size(), 115200));
  EXPECT_LE(SteadyClock::now() - last_start, WriteBound(kFrame.size(), 115200) + 300ms);
}

// Frames one after another, each followed by about its line time (a
// reply's wait): what is still ahead of the line stays within one frame's
// line time, and the wait until sent within that and the margin. A line
// that counted at a rate nobody asked for would pile up seconds.
TEST_P(DeviceContract, FramesAtAKnownRateLeaveAtMostOneFramesLineTimeAhead) {
  SerialDevice& device = Opened(115200);
  const auto frame_time = LineTime(kFrame.size(), 115200);
  // A system's sleep may end a little before its time (Wine's does).
  const auto one_frame = frame_time + 5ms;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(device.Write(kFrame.data(), kFrame.size(), nullptr), LineResult::Done);
    EXPECT_LE(device.LineTimeLeft(), one_frame) << "frame " << i;
    std::this_thread::sleep_for(frame_time);
  }
  ASSERT_EQ(device.Write(kFrame.data(), kFrame.size(), nullptr), LineResult::Done);
  EXPECT_LE(device.LineTimeLeft(), one_frame);
  const auto start = SteadyClock::now();
  EXPECT_EQ(device.WaitUntilSent(nullptr), LineResult::Done);
  EXPECT_LE(SteadyClock::now() - start, frame_time + kDrainMargin + 50ms);
}

// A rate the line refuses leaves it at the rate before: what is written
// next is counted at that rate.
TEST_P(DeviceContract, ARefusedRateLeavesTheLineAsItWas) {
  SerialDevice& device = Opened(4800);
  ASSERT_TRUE(device.Abilities().line_control);
  EXPECT_EQ(device.Configure({line_->RefusedRate(), 8, LineConfig::Parity::None, 1}, nullptr),
            LineResult::Refused);
  const Bytes query(48, 0x24);  // 100 ms at 4800 baud
  ASSERT_EQ(device.Write(query.data(), query.size(), nullptr), LineResult::Done);
  EXPECT_GT(device.LineTimeLeft(), 80ms);
  EXPECT_LE(device.LineTimeLeft(), LineTime(query.size(), 4800));
}

INSTANTIATE_TEST_SUITE_P(Backends, DeviceContract, testing::ValuesIn(AllBackends()),
                         [](const testing::TestParamInfo<ContractBackend>& p) {
                           std::string name = p.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
