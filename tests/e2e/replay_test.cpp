// A trace recorded with gpsupload-cli --trace against the live simulator, played back
// by gpsupload-sim --replay to the same command line: the way a user's fault report
// becomes a test.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_test.h"
#include "process.h"

namespace {

using namespace std::chrono_literals;

// What the host wrote, in order: the ">" lines without their times.
std::vector<std::string> Writes(const std::string& trace) {
  std::vector<std::string> writes;
  for (const std::string& line : Lines(ReadFile(trace))) {
    const auto mark = line.find(" > ");
    if (mark != std::string::npos) writes.push_back(line.substr(mark + 3));
  }
  return writes;
}

class TraceReplay : public E2eTest {
 protected:
  TraceReplay() : E2eTest("gpsupload-replay") {}
  void SetUp() override {
    E2eTest::SetUp();
    tty_ = Path("tty");
    // 2500 bytes: three frames, the last one short.
    std::string image(2500, '\0');
    unsigned seed = 7;
    for (char& byte : image) {
      seed = seed * 1103515245u + 12345u;
      byte = static_cast<char>(seed >> 16);
    }
    WriteImage(image);
  }

  // A simulator on the link, with its output in NAME.out and NAME.err.
  void StartSim(std::vector<std::string> args, const std::string& name) {
    args.insert(args.end(), {"--link", tty_, "--timeout", "30"});
    StartSimulator(args, name);
    ASSERT_TRUE(LinkCame(tty_, name));
  }

  // The simulator's exit status once it has ended by itself.
  std::optional<int> SimEnds() {
    const auto status = E2eTest::SimEnds();
    // The link goes with the simulator; the next one makes its own.
    for (int i = 0; i < 100 && access(tty_.c_str(), F_OK) == 0; ++i)
      std::this_thread::sleep_for(10ms);
    return status;
  }

  // The same upload each time, traced to NAME.txt, its output in NAME.out.
  int Upload(const std::string& name) {
    Process cli(GPSUPLOAD_CLI,
                {"--port", tty_, "--rate", "4800", "--trace", Path(name + ".txt"), Path("map.img")},
                Path(name + ".out"), Path(name + ".err"));
    const auto status = cli.Wait(30s);
    EXPECT_TRUE(status.has_value()) << "gpsupload-cli hung";
    return status.value_or(-1);
  }

  // Records an upload against the live simulator with `flags`; returns the cli's status.
  int Record(const std::vector<std::string>& flags, const std::string& name) {
    StartSim(flags, name + "-sim");
    const int status = Upload(name);
    SimEnds();
    return status;
  }

  // Replays TRACE.txt to the same upload, traced to NAME.txt; returns the cli's status.
  int Replay(const std::string& trace, const std::string& name) {
    StartSim({"--replay", Path(trace + ".txt")}, name + "-sim");
    return Upload(name);
  }

  // The simulator's report: the line after the device path.
  std::string Report(const std::string& name) const {
    const auto lines = Lines(ReadFile(Path(name + "-sim.out")));
    return lines.size() == 2 ? lines[1] : "(" + std::to_string(lines.size()) + " lines)";
  }

  std::string tty_;
};

TEST_F(TraceReplay, ARecordedUploadReplaysToSuccess) {
  ASSERT_EQ(Record({}, "recorded"), 0) << ReadFile(Path("recorded.out"));
  EXPECT_EQ(Replay("recorded", "replayed"), 0) << ReadFile(Path("replayed.out"));
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("replayed-sim.out"));
  EXPECT_EQ(Report("replayed").rfind("the host followed the trace to its end", 0), 0u)
      << Report("replayed");
  EXPECT_EQ(ReadFile(Path("replayed.out")), ReadFile(Path("recorded.out")));
  EXPECT_EQ(Writes(Path("replayed.txt")), Writes(Path("recorded.txt")));
}

// A port name is outside input: a line end in it goes into the trace as
// \x0A, so the open stays one line and the trace still replays.
TEST_F(TraceReplay, APortNamedWithALineEndIsTracedEscapedAndReplays) {
  tty_ = Path("gps\nlink");
  ASSERT_EQ(Record({}, "recorded"), 0) << ReadFile(Path("recorded.out")) << ReadFile(Path("recorded.err"));
  const auto lines = Lines(ReadFile(Path("recorded.txt")));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find(" = open " + Path("gps\\x0Alink")), std::string::npos) << lines.front();
  EXPECT_EQ(Replay("recorded", "replayed"), 0) << ReadFile(Path("replayed.out"));
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("replayed-sim.out")) << ReadFile(Path("replayed-sim.err"));
  EXPECT_EQ(Writes(Path("replayed.txt")), Writes(Path("recorded.txt")));
}

TEST_F(TraceReplay, AReplyDroppedFromTheTraceFailsAsAReceiverThatNeverSentIt) {
  ASSERT_EQ(Record({}, "recorded"), 0) << ReadFile(Path("recorded.out"));
  // The trace without the receiver's reply to block 1.
  const std::string reply = " < 8E 00 01 8E 00 01";
  std::ofstream edited(Path("edited.txt"));
  std::size_t dropped = 0;
  std::size_t number = 0;
  for (const std::string& line : Lines(ReadFile(Path("recorded.txt")))) {
    ++number;
    if (dropped == 0 && line.size() > reply.size() &&
        line.compare(line.size() - reply.size(), reply.size(), reply) == 0) {
      dropped = number;
      continue;
    }
    edited << line << '\n';
  }
  edited.close();
  ASSERT_NE(dropped, 0u) << ReadFile(Path("recorded.txt"));

  const int live = Record({"--no-reply-to", "1"}, "live");
  const int replayed = Replay("edited", "replayed");
  EXPECT_EQ(live, 5);
  EXPECT_EQ(replayed, live);
  EXPECT_EQ(ReadFile(Path("replayed.out")), ReadFile(Path("live.out")));
  EXPECT_EQ(Writes(Path("replayed.txt")), Writes(Path("live.txt")));

  // Block 2's frame, on the line that took the dropped one's place: its opener and the
  // high byte of its length word (00 E5 for 454 bytes) matched the end
  // frame's first two bytes; the low byte did not.
  EXPECT_EQ(SimEnds(), 1);
  const std::string report = Report("replayed");
  const std::string where =
      "the host departed from the trace at line " + std::to_string(dropped) + ", byte 3: ";
  EXPECT_EQ(report.rfind(where + "expected E5 ", 0), 0u) << report;
  // The end frame's other bytes show when they come within the report's wait.
  EXPECT_NE(report.find(", got 00"), std::string::npos) << report;
}

TEST_F(TraceReplay, ARecordedFailureReplaysToTheSameFailure) {
  const int live = Record({"--no-reply-to", "1"}, "live");
  ASSERT_EQ(live, 5) << ReadFile(Path("live.out"));
  EXPECT_EQ(Replay("live", "replayed"), live);
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("replayed-sim.out"));
  EXPECT_EQ(Report("replayed").rfind("the host followed the trace to its end", 0), 0u)
      << Report("replayed");
  EXPECT_EQ(ReadFile(Path("replayed.out")), ReadFile(Path("live.out")));
}

}  // namespace
