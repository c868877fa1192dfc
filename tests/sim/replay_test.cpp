// The replay of a host trace in virtual time: the host's opens, closes and writes go
// in, the clock is advanced deadline by deadline, and what the replay sends and reports
// comes out.

#include "replay.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "trace_reader.h"

namespace {

using gpsupload::sim::MakeReplayScript;
using gpsupload::sim::Micros;
using gpsupload::sim::ReadTrace;
using gpsupload::sim::Replay;
using gpsupload::sim::ReplayScript;
using gpsupload::sim::TraceLine;
using Bytes = std::vector<std::uint8_t>;

std::vector<TraceLine> Lines(const std::string& text) {
  std::istringstream in(text);
  auto read = ReadTrace(in);
  EXPECT_TRUE(std::holds_alternative<std::vector<TraceLine>>(read));
  return std::get<std::vector<TraceLine>>(std::move(read));
}

ReplayScript Script(const std::string& text) {
  auto made = MakeReplayScript(Lines(text));
  EXPECT_TRUE(std::holds_alternative<ReplayScript>(made));
  return std::get<ReplayScript>(std::move(made));
}

Bytes Hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A detail: the host asks, the receiver answers 40 ms after the host's last write; at
// 115200 the hello the host read 1.05 s after it, then the handshake.
constexpr char kTrace[] =
    "     0.000      - = open /dev/ttyUSB0\n"                                 // 1
    "     0.001   4800 = /dev/ttyUSB0: baud=4800 parity=N data=8 stop=1\n"    // 2
    "     0.010   4800 > 24 50 4D\n"                                          // 3
    "     0.010   4800 > 47 4E\n"                                             // 4
    "     0.050   4800 < 24 50\n"                                             // 5
    "     1.050 115200 = /dev/ttyUSB0: baud=115200 parity=N data=8 stop=1\n"  // 6
    "     1.060 115200 < AA\n"                                                // 7
    "     1.070 115200 > 55\n"                                                // 8
    "     1.070 115200 < 55\n";                                               // 9

// What the host does, for tables of cases.
struct HostStep {
  enum Kind { kOpen, kClose, kWrite, kWait } kind;
  std::string hex;
  std::uint32_t rate = 4800;
  double ms = 0;
};

HostStep HostOpens() { return {HostStep::kOpen, "", 4800, 0}; }
HostStep HostCloses() { return {HostStep::kClose, "", 4800, 0}; }
HostStep HostWrites(std::string hex, std::uint32_t rate = 4800) {
  return {HostStep::kWrite, std::move(hex), rate, 0};
}
HostStep HostWaits(double ms, std::uint32_t rate = 4800) { return {HostStep::kWait, "", rate, ms}; }

class ReplayTest : public ::testing::Test {
 protected:
  void Start(const std::string& trace) { replay_.emplace(Script(trace)); }

  Bytes Open(std::uint32_t rate) { return replay_->OnHostOpened(rate, now_); }
  void Close() { replay_->OnHostClosed(now_); }
  Bytes Write(const std::string& hex, std::uint32_t rate) {
    return replay_->OnHostBytes(Hex(hex), rate, now_);
  }

  // Moves the clock on by `ms`, acting on each deadline at its own moment and at the
  // end, with the host's line at `rate`.
  Bytes Advance(double ms, std::uint32_t rate) {
    const Micros target = now_ + Micros{static_cast<long long>(ms * 1000)};
    Bytes sent;
    for (auto deadline = replay_->NextDeadline(); deadline && *deadline <= target;
         deadline = replay_->NextDeadline()) {
      now_ = std::max(now_, *deadline);
      const Bytes out = replay_->OnTime(rate, now_);
      sent.insert(sent.end(), out.begin(), out.end());
    }
    now_ = target;
    // As the run loop does on every wake-up.
    const Bytes out = replay_->OnTime(rate, now_);
    sent.insert(sent.end(), out.begin(), out.end());
    return sent;
  }

  // Plays the host's steps; returns the speed its line was at last.
  std::uint32_t Play(const std::vector<HostStep>& steps) {
    std::uint32_t rate = 4800;
    for (const HostStep& step : steps) {
      rate = step.rate;
      switch (step.kind) {
        case HostStep::kOpen:
          Open(step.rate);
          break;
        case HostStep::kClose:
          Close();
          break;
        case HostStep::kWrite:
          Write(step.hex, step.rate);
          break;
        case HostStep::kWait:
          Advance(step.ms, step.rate);
          break;
      }
    }
    return rate;
  }

  Micros now_{1'000'000};
  std::optional<Replay> replay_;
};

TEST_F(ReplayTest, AnswersEachWriteWithTheRecordedBytesAfterTheRecordedDelay) {
  Start(kTrace);
  EXPECT_EQ(Open(4800), Bytes{});
  // The host's bytes may come in other pieces than the trace's lines.
  EXPECT_EQ(Write("24", 4800), Bytes{});
  EXPECT_EQ(Write("50 4D 47", 4800), Bytes{});
  EXPECT_EQ(Advance(5, 4800), Bytes{});
  EXPECT_EQ(Write("4E", 4800), Bytes{});
  EXPECT_EQ(replay_->NextDeadline(), now_ + Micros{40'000}) << "40 ms after the last write";
  EXPECT_EQ(Advance(38, 4800), Bytes{});
  EXPECT_EQ(replay_->NextDeadline(), now_ + Micros{2'000});
  EXPECT_EQ(Advance(1.9, 4800), Bytes{});
  EXPECT_EQ(Advance(0.1, 4800), Hex("24 50"));
  // The hello the host read 1050 ms after its write, once its line is at 115200.
  EXPECT_EQ(Advance(1009.9, 115200), Bytes{});
  EXPECT_EQ(Advance(0.1, 115200), Hex("AA"));
  // Read in the millisecond of the write: at once.
  EXPECT_EQ(Write("55", 115200), Hex("55"));
  EXPECT_FALSE(replay_->TakeReport().has_value()) << "undecided while the host has the port";

  Close();
  EXPECT_EQ(Advance(99, 115200), Bytes{});
  EXPECT_FALSE(replay_->TakeReport().has_value()) << "a close is judged once it has settled";
  Advance(1, 115200);
  EXPECT_EQ(replay_->TakeReport(),
            "the host followed the trace to its end (line 9): it wrote 6 bytes, 4 answered");
  EXPECT_TRUE(replay_->Finished());
  EXPECT_TRUE(replay_->Followed());
}

TEST_F(ReplayTest, HoldsRecordedBytesUntilTheHostsLineIsAtTheirSpeed) {
  Start(kTrace);
  Open(4800);
  Write("24 50 4D 47 4E", 4800);
  EXPECT_EQ(Advance(40, 4800), Hex("24 50"));
  // The hello is due 1050 ms after the write; the host is slow to switch.
  EXPECT_EQ(Advance(1500, 4800), Bytes{});
  EXPECT_EQ(Advance(Replay::kRatePoll.count() / 1000.0, 115200), Hex("AA"));
}

TEST_F(ReplayTest, BytesReadAtOtherSpeedsInASearchGoOutAtThoseSpeeds) {
  // A rate search: at 1200 the host read garbage (a receiver at another speed), then a
  // read timed out; at 4800 the answer.
  Start(
      "     0.000      - = open /dev/ttyUSB0\n"
      "     0.001   1200 = /dev/ttyUSB0: baud=1200 parity=N data=8 stop=1\n"
      "     0.001   1200 > 24 50\n"
      "     0.300   1200 < F0 78\n"
      "     1.803   1200 < (no byte within 1500 ms)\n"
      "     1.804   4800 = /dev/ttyUSB0: baud=4800 parity=N data=8 stop=1\n"
      "     1.804   4800 > 24 50\n"
      "     1.900   4800 < 24 50 4D\n");
  Open(1200);
  Write("24 50", 1200);
  EXPECT_EQ(Advance(300, 1200), Hex("F0 78"));
  EXPECT_EQ(Advance(1503, 1200), Bytes{}) << "a read that timed out sends nothing";
  Write("24 50", 4800);
  EXPECT_EQ(Advance(96, 4800), Hex("24 50 4D"));
  Close();
  Advance(100, 4800);
  EXPECT_TRUE(replay_->Followed());
}

TEST_F(ReplayTest, ACloseNoticedBeforeTheLastBytesArriveIsNoDeparture) {
  // The trace ends with the host's write; the notice of its close may overtake it.
  const std::string trace(kTrace);
  Start(trace.substr(0, trace.rfind("     1.070 115200 < 55")));
  Open(4800);
  Write("24 50 4D 47 4E", 4800);
  EXPECT_EQ(Advance(1040, 4800), Hex("24 50"));
  EXPECT_EQ(Advance(20, 115200), Hex("AA"));
  Close();
  Advance(20, 115200);
  Write("55", 115200);
  Advance(100, 115200);
  EXPECT_EQ(replay_->TakeReport(),
            "the host followed the trace to its end (line 8): it wrote 6 bytes, 3 answered");
  EXPECT_TRUE(replay_->Finished());
}

struct DepartureCase {
  const char* name;
  std::vector<HostStep> steps;
  std::string report;
};

TEST_F(ReplayTest, TheFirstDepartureIsReportedWithItsPlaceAndBytes) {
  const std::vector<DepartureCase> cases{
      {"a wrong byte",
       {HostOpens(), HostWrites("24 50 4D 47 4F")},
       "the host departed from the trace at line 4, byte 2: expected 4E, got 4F"},
      // The report shows as many of the host's bytes as of the trace's, or what came
      // within a while.
      {"a wrong byte, then more",
       {HostOpens(), HostWrites("24 51"), HostWrites("4D 47 4E 00")},
       "the host departed from the trace at line 3, byte 2: expected 50 4D 47 4E, got 51 4D 47 4E"},
      {"a wrong byte, then no more",
       {HostOpens(), HostWrites("24 51"), HostWaits(100)},
       "the host departed from the trace at line 3, byte 2: expected 50 4D 47 4E, got 51"},
      {"another speed",
       {HostOpens(), HostWrites("24 50 4D 47 4E", 9600), HostWaits(100)},
       "the host departed from the trace at line 3: it wrote 24 50 4D 47 4E at 9600 where the "
       "trace has 4800"},
      {"a write before the recorded read",
       {HostOpens(), HostWrites("24 50 4D 47 4E"), HostWaits(30), HostWrites("55"), HostWaits(100)},
       "the host departed from the trace at line 5: it wrote 55 before reading the receiver's "
       "bytes there"},
      {"a close before the recorded writes",
       {HostOpens(), HostWrites("24 50 4D 47"), HostCloses(), HostWaits(100)},
       "the host departed from the trace at line 4, byte 2: it closed the port where the trace "
       "has it write 4E"},
      {"a close before the recorded read",
       {HostOpens(), HostWrites("24 50 4D 47 4E"), HostCloses(), HostWaits(100)},
       "the host departed from the trace at line 5: it closed the port before reading the "
       "receiver's bytes there"},
      {"an open the trace has not",
       {HostOpens(), HostWrites("24 50 4D 47 4E"), HostWaits(40), HostOpens()},
       "the host departed from the trace at line 7: it opened the port again where the trace "
       "does not"},
      {"more bytes",
       {HostOpens(), HostWrites("24 50 4D 47 4E"), HostWaits(1100), HostWaits(20, 115200),
        HostWrites("55 5B 00", 115200), HostWaits(100)},
       "the host departed from the trace after its last line (9): it wrote 5B 00 more"},
  };
  for (const DepartureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(kTrace);
    Play(c.steps);
    EXPECT_EQ(replay_->TakeReport(), c.report);
    EXPECT_FALSE(replay_->Followed());
  }
}

TEST_F(ReplayTest, AfterADepartureNothingMoreIsSentAndTheEndWaitsForTheHostToLetGo) {
  Start(kTrace);
  Open(4800);
  Write("24 50 4D 47 00", 4800);
  // The recorded answer would be due now: a receiver that did not understand is silent.
  EXPECT_EQ(Advance(2000, 115200), Bytes{});
  EXPECT_EQ(Write("24 50 4D 47 4E", 4800), Bytes{});
  EXPECT_TRUE(replay_->TakeReport().has_value());
  EXPECT_FALSE(replay_->Finished()) << "the host still has the port";
  Close();
  Advance(100, 4800);
  EXPECT_TRUE(replay_->Finished());
  EXPECT_FALSE(replay_->Followed());
}

TEST_F(ReplayTest, ARunThatEndsFirstEndsTheReplayWhereItStands) {
  struct Case {
    const char* name;
    std::vector<HostStep> steps;
    std::string report;
    bool followed;
  };
  const std::vector<Case> cases{
      {"in a write",
       {HostOpens(), HostWrites("24 50 4D 47")},
       "the replay ended at trace line 4, byte 2: the host had not written 4E",
       false},
      {"before the first open",
       {},
       "the replay ended at trace line 1: the host had not opened the port",
       false},
      {"waiting for the host's speed",
       {HostOpens(), HostWrites("24 50 4D 47 4E"), HostWaits(1500)},
       "the replay ended at trace line 7: the receiver's bytes there were not sent yet (the host's "
       "line was at 4800, not 115200)",
       false},
      {"at the end, the port still open",
       {HostOpens(), HostWrites("24 50 4D 47 4E"), HostWaits(1100), HostWaits(20, 115200),
        HostWrites("55", 115200)},
       "the host followed the trace to its end (line 9): it wrote 6 bytes, 4 answered",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(kTrace);
    replay_->OnEnd(Play(c.steps), now_);
    EXPECT_EQ(replay_->TakeReport(), c.report);
    EXPECT_EQ(replay_->Followed(), c.followed);
  }
}

TEST(ReplayScript, OnlyThePortOpenedLastIsReplayed) {
  // A search over ports: the first answered nothing, the second could not be opened.
  const auto script = Script(
      "     0.000      - = open /dev/ttyS0\n"                                  // 1
      "     0.001   4800 = /dev/ttyS0: baud=4800 parity=N data=8 stop=1\n"     // 2
      "     0.001   4800 > 24 50\n"                                            // 3
      "     0.100   4800 < 00\n"                                               // 4
      "     1.502   4800 < (no byte within 1500 ms)\n"                         // 5
      "     1.503      - = open /dev/ttyS1 failed: Device or resource busy\n"  // 6
      "     1.504      - = open /dev/ttyUSB0\n"                                // 7
      "     1.505   4800 > 24 50\n"                                            // 8
      "     1.540   4800 < 24 50\n"                                            // 9
      "     1.600   4800 = close\n");                                          // 10
  EXPECT_EQ(script.port, "/dev/ttyUSB0");
  EXPECT_EQ(script.left_out, 2u);
  std::vector<std::size_t> numbers;
  for (const TraceLine& line : script.lines) numbers.push_back(line.number);
  EXPECT_EQ(numbers, (std::vector<std::size_t>{7, 8, 9}));

  // An excerpt with no open is all one port's.
  const auto excerpt = Script("     5.000 115200 > 55\n     5.001 115200 < 55\n");
  EXPECT_EQ(excerpt.port, "");
  EXPECT_EQ(excerpt.lines.size(), 2u);

  for (const char* nothing : {"     0.000      - = open /dev/ttyS0 failed: No such file\n", ""}) {
    const auto made = MakeReplayScript(Lines(nothing));
    EXPECT_TRUE(std::holds_alternative<std::string>(made)) << nothing;
  }
}

}  // namespace
