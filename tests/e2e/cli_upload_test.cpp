#include <gtest/gtest.h>

#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e_test.h"
#include "process.h"
#include "trace_text.h"
#include "upload_image.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::string;

class CliUpload : public E2eTest {
 protected:
  CliUpload() : E2eTest("gpsupload-e2e") {}
  void SetUp() override {
    E2eTest::SetUp();
    tty_ = Path("tty");
  }

  void StartSim(std::vector<std::string> args) {
    args.insert(args.end(), {"--link", tty_, "--out", Path("received.img"), "--timeout", "90"});
    StartSimulator(args, "sim");
    ASSERT_TRUE(LinkCame(tty_, "sim"));
  }

  // The last six writes of the trace are the end-of-transfer frame.
  bool EndFrameWasLast() const { return TraceEndsWithEndFrame(ReadFile(Path("trace.txt"))); }

  std::string tty_;
};

struct SizeCase {
  size_t size;
  bool legacy;
};

// Names the case in test listings.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << (c.legacy ? "legacy " : "standard ") << c.size; }

class ImageSizes : public CliUpload, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ImageSizes, TheReceiverGetsTheFileAndItsTrailer) {
  const SizeCase c = GetParam();
  const Bytes image = Pattern(c.size, static_cast<unsigned>(c.size) + 1);
  const std::string file = WriteImage(image);
  std::vector<std::string> sim_args;
  std::vector<std::string> cli_args{"--port", tty_, "--rate", "4800"};
  if (c.legacy) {
    sim_args = {"--legacy", "--erase-ms", "300"};
    cli_args.insert(cli_args.end(), {"--kind", "primary", "--legacy", "--yes"});
  }
  ASSERT_NO_FATAL_FAILURE(StartSim(sim_args));
  cli_args.push_back(file);

  EXPECT_EQ(RunCli(cli_args), 0) << ReadFile(Path("cli.out")) << ReadFile(Path("cli.err"));
  const auto lines = CliLines();
  const Bytes expected = WithTrailer(image);
  EXPECT_TRUE(Contains(lines, "Transmitted:" + std::to_string(expected.size()) + " bytes"));
  EXPECT_TRUE(EndFrameWasLast());
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == expected) << "received image differs";
}

INSTANTIATE_TEST_SUITE_P(E2E, ImageSizes,
                         // An empty image is refused before any port opens (the option
                         // checks' test): the smallest map sent is one byte.
                         ::testing::Values(SizeCase{1, false}, SizeCase{3, false},
                                           SizeCase{1023, false}, SizeCase{1024, false},
                                           SizeCase{2500, false}, SizeCase{300 * 1024 + 7, false},
                                           SizeCase{2500, true}, SizeCase{200 * 1024 + 1, true}),
                         [](const auto& p) {
                           return std::string(p.param.legacy ? "Legacy" : "Standard") +
                                  std::to_string(p.param.size);
                         });

TEST_F(CliUpload, AFileOfWholeBlocksEndingWithItsTrailerArrivesAsItIs) {
  const Bytes image = WithTrailer(Pattern(2046, 3));
  ASSERT_NO_FATAL_FAILURE(StartSim({}));
  EXPECT_EQ(RunCli({"--port", tty_, "--rate", "4800", WriteImage(image)}), 0)
      << ReadFile(Path("cli.out")) << ReadFile(Path("cli.err"));
  const auto lines = CliLines();
  EXPECT_TRUE(Contains(lines, "Checksum found"));
  EXPECT_TRUE(Contains(lines, "Transmitted:2048 bytes"));
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == image) << "received image differs";
}

TEST_F(CliUpload, FindsTheReceiverAtARateOtherThanTheFirst) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--rate", "9600"}));
  EXPECT_EQ(RunCli({"--ports", tty_, WriteImage(Pattern(5000, 9))}), 0);
  const auto lines = CliLines();
  ASSERT_GE(lines.size(), 5u);
  const std::vector<std::string> search(lines.begin(), lines.begin() + 3);
  EXPECT_EQ(search, (std::vector<std::string>{"Port " + tty_ + " opened", "Test 1200:  No responce",
                                              "Test 4800:  No responce"}));
  EXPECT_EQ(lines[3].rfind("Received from GPS: $PMGNVER,", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "OK, Communicated with GPS at 9600");
  EXPECT_EQ(SimEnds(), 0);
}

TEST_F(CliUpload, RepairPathSendsToAReceiverAlreadyInUploadMode) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--in-upload-mode"}));
  const Bytes image = Pattern(3000, 5);
  EXPECT_EQ(RunCli({"--repair", "--port", tty_, WriteImage(image)}), 0);
  const auto lines = CliLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Port " + tty_ + " opened");
  EXPECT_EQ(lines[1], "Set  upload mode");
  EXPECT_EQ(SimEnds(), 0);
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image));
}

struct FaultCase {
  const char* name;
  std::vector<std::string> sim_flags;
  int exit_status;
  std::vector<std::string> lines_present;
  std::vector<std::string> lines_absent;
  bool end_frame_last;
};

// Names the case in test listings.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public CliUpload, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EndWithTheRightMessagesAndStatus) {
  const FaultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartSim(c.sim_flags));
  const int status = RunCli({"--port", tty_, "--rate", "4800", WriteImage(Pattern(6000, 3))});
  EXPECT_EQ(status, c.exit_status) << ReadFile(Path("cli.out"));
  const auto lines = CliLines();
  for (const auto& line : c.lines_present) EXPECT_TRUE(Contains(lines, line)) << line;
  for (const auto& line : c.lines_absent) EXPECT_FALSE(Contains(lines, line)) << line;
  if (c.end_frame_last) {
    EXPECT_TRUE(EndFrameWasLast());
  }
}

INSTANTIATE_TEST_SUITE_P(
    E2E, Faults,
    ::testing::Values(
        FaultCase{"SilentReceiver", {"--silent"}, 3,
                  {"Test 4800:  No responce", "Cannot establish connection with GPS"}, {"GPS -> Hello"},
                  false},
        FaultCase{"NoOkAnswer", {"--no-ok"}, 0, {"Host -> OK", "Host -> $6A", "Transmitted:6002 bytes"},
                  {"GPS -> OK"}, true},
        FaultCase{"HelloOnlyAfterTheSecondCommand", {"--hello-after", "2"}, 0,
                  {"trying..1", "GPS -> Hello", "Transmitted:6002 bytes"}, {"trying..2"}, true},
        FaultCase{"NoReplyToBlock2", {"--no-reply-to", "2"}, 5,
                  {"GPS -> Host: Error:    (0 )", "Error was detected, terminated.."},
                  {"Transmitted:6002 bytes"}, true},
        FaultCase{"ReplyStopsAfterItsFirstMarker", {"--half-reply-to", "1"}, 5,
                  {"Error was detected, terminated.."}, {}, true},
        FaultCase{"NoiseBeforeRepliesAndHello", {"--noise"}, 0, {"Transmitted:6002 bytes"}, {}, true},
        FaultCase{"NoReplyToTheFinalFrame", {"--no-final-reply"}, 7,
                  {"GPS -> Host: Error:    (0 )", "Transmitted:6002 bytes"}, {}, true},
        FaultCase{"HangUpAfterBlock1", {"--hangup-after", "1"}, 5, {"Error was detected, terminated.."},
                  {"Transmitted:6002 bytes"}, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Without --verbose a failure still says what went wrong, in one plain line
// before the status line, which stays the last line for scripts.
TEST_F(CliUpload, AFailureSaysWhatWentWrongInTheDefaultOutput) {
  struct Case {
    std::vector<std::string> sim_flags;
    int exit_status;
    std::string advice;
    std::string status;
  };
  const Case cases[] = {
      {{"--no-final-reply"}, 7,
       "failed: every block went out but the receiver did not confirm the last one; the map may be "
       "incomplete: check it on the receiver or send again",
       "status: Transmitted:6002 bytes"},
      {{"--hangup-after", "1"}, 5,
       "failed: the receiver stopped answering or the port went away during the transfer; the map is "
       "incomplete: check the cable and send again",
       "status: Error was detected, terminated.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sim_flags.front());
    ASSERT_NO_FATAL_FAILURE(StartSim(c.sim_flags));
    Process cli(GPSUPLOAD_CLI, {"--port", tty_, "--rate", "4800", WriteImage(Pattern(6000, 3))},
                Path("cli.out"), Path("cli.err"));
    EXPECT_EQ(cli.Wait(60s), std::optional<int>(c.exit_status));
    const auto lines = CliLines();
    ASSERT_GE(lines.size(), 2u) << ReadFile(Path("cli.out"));
    EXPECT_EQ(lines[lines.size() - 2], c.advice);
    EXPECT_EQ(lines.back(), c.status);
    SimEnds();
  }
}

TEST_F(CliUpload, AHungUpLineEndsTheTransferAtOnceAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--hangup-after", "1"}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunCli({"--port", tty_, "--rate", "4800", WriteImage(Pattern(6000, 3))}), 5);
  // The search and the handshake take about 3 s; a hang-up waited out as
  // silence would add at least one 1.5 s read time-out per read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  const auto lines = CliLines();
  EXPECT_TRUE(Contains(lines, "Port " + tty_ + " went away")) << ReadFile(Path("cli.out"));
  EXPECT_FALSE(Contains(lines, "GPS -> Host: Error:    (0 )")) << ReadFile(Path("cli.out"));
}

TEST_F(CliUpload, ALogOrTraceThatCannotBeWrittenIsReportedAndTheUploadStillRuns) {
  for (const char* option : {"--log", "--trace"}) {
    SCOPED_TRACE(option);
    ASSERT_NO_FATAL_FAILURE(StartSim({}));
    const Bytes image = Pattern(3000, 5);
    Process cli(GPSUPLOAD_CLI, {option, "/dev/full", "--port", tty_, "--rate", "4800", WriteImage(image)},
                Path("cli.out"), Path("cli.err"));
    EXPECT_EQ(cli.Wait(60s), std::optional<int>(9));
    EXPECT_EQ(CliLines().back(), "status: Transmitted:3002 bytes");
    EXPECT_NE(ReadFile(Path("cli.err")).find(std::string("gpsupload-cli: the ") + (option + 2) + " could not be written to /dev/full"),
              std::string::npos)
        << ReadFile(Path("cli.err"));
    EXPECT_EQ(SimEnds(), 0);
    EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image));
  }
}

// Refused before any file is written and any port opens (exit 2): an output
// file that is the image (a trace there would be sent as the map), one
// device named twice, the terminal the program runs on.
TEST_F(CliUpload, OutputsOnTheImageAndPortsThatCannotBeOnesAreRefusedBeforeAnyPortOpens) {
  const Bytes image = Pattern(3000, 5);
  const std::string file = WriteImage(image);
  ASSERT_EQ(symlink(file.c_str(), Path("map-link").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(StartSim({}));
  ASSERT_EQ(symlink(tty_.c_str(), Path("by-id").c_str()), 0);
  const std::string node = std::filesystem::read_symlink(tty_).string();
  struct Case {
    std::vector<std::string> args;
    std::string refusal;
  };
  const Case cases[] = {
      {{"--port", tty_, "--trace", file, file},
       "gpsupload-cli: the trace file " + file + " is the image file " + file +
           ": writing it would destroy the map; name another file"},
      {{"--port", tty_, "--json", "--log", Path("map-link"), file},
       "gpsupload-cli: the log file " + Path("map-link") + " is the image file " + file +
           ": writing it would destroy the map; name another file"},
      // A port's own trace name beside --trace DIR/map lands on map.img.
      {{"--port", tty_, "--port", Path("img"), "--trace", Path("map"), file},
       "gpsupload-cli: the trace file " + Path("map.img") + " is the image file " + file +
           ": writing it would destroy the map; name another file"},
      {{"--port", tty_, "--port", Path("by-id"), file},
       "gpsupload-cli: --port " + Path("by-id") + " is the same device as " + tty_ +
           ": one upload at a time goes to a port"},
      {{"--port", dir_ + "//tty", "--port", tty_, file},
       "gpsupload-cli: --port " + tty_ + " is the same device as " + dir_ + "//tty" +
           ": one upload at a time goes to a port"},
      {{"--port", "/dev/tty", file},
       "gpsupload-cli: --port /dev/tty is the terminal this program runs on, not a receiver's port"},
      // The receiver's own device as the log or the trace, by its link or its
      // node's name: text between the frames.
      {{"--port", tty_, "--log", tty_, file},
       "gpsupload-cli: the log file " + tty_ + " is the port " + tty_ +
           ": writing it would put text on the receiver's line; name another file"},
      {{"--ports", tty_, "--trace", node, file},
       "gpsupload-cli: the trace file " + node + " is the port " + tty_ +
           ": writing it would put text on the receiver's line; name another file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    Process cli(GPSUPLOAD_CLI, c.args, Path("cli.out"), Path("cli.err"));
    EXPECT_EQ(cli.Wait(10s), std::optional<int>(2));
    EXPECT_EQ(ReadFile(Path("cli.err")), c.refusal + "\n");
    EXPECT_TRUE(ReadFile(file) == image) << "the image was touched";
  }
  // No case opened the receiver's port: the simulator, still waiting, takes
  // a whole upload now.
  EXPECT_EQ(RunCli({"--port", tty_, "--rate", "4800", file}), 0) << ReadFile(Path("cli.out"));
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image));
}

// Started with its standard streams closed (as some service managers start
// programs), the program must not open the port in their place: its own
// lines, the whole log with --verbose, would go out on the receiver's line
// between the frames. The simulator counts every byte that is no frame.
TEST_F(CliUpload, ClosedStandardStreamsPutNothingButFramesOnTheLine) {
  const Bytes image = Pattern(5000, 7);
  const std::string file = WriteImage(image);
  ASSERT_NO_FATAL_FAILURE(StartSim({}));
  Process cli("/bin/sh",
              {"-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", GPSUPLOAD_CLI, "--verbose", "--port", tty_, "--rate",
               "4800", file},
              Path("cli.out"), Path("cli.err"));
  EXPECT_EQ(cli.Wait(60s), std::optional<int>(0));
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_EQ(Lines(ReadFile(Path("sim.out"))).back(), "received 5002 bytes in 5 frames, 0 bad, checksum OK");
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image)) << "received image differs";
}

TEST_F(CliUpload, NoSuchPortEndsAtOnceWithNoReceiver) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunCli({"--port", Path("nothing-here"), WriteImage("abc")}), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  const auto lines = CliLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Cannot open port " + Path("nothing-here"));
  EXPECT_TRUE(Contains(lines, "Cannot establish connection with GPS"));
}

TEST_F(CliUpload, CtrlCDuringTheTransferSendsTheEndFrameAndExits130) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--pace"}));
  const std::string file = WriteImage(Pattern(200 * 1024, 11));
  Process cli(GPSUPLOAD_CLI,
              {"--verbose", "--trace", Path("trace.txt"), "--port", tty_, "--rate", "4800", file},
              Path("cli.out"), Path("cli.err"));
  // Wait for the first replies of the transfer.
  bool transferring = false;
  for (int i = 0; i < 1000 && !transferring; ++i) {
    transferring = ReadFile(Path("cli.out")).find("GPS -> Host: (8E 0 1 8E 0 2 )") != std::string::npos;
    if (!transferring) std::this_thread::sleep_for(10ms);
  }
  cli.Signal(SIGINT);
  ASSERT_TRUE(transferring) << ReadFile(Path("cli.out"));
  const auto status = cli.Wait(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 130);
  const auto lines = CliLines();
  EXPECT_TRUE(Contains(lines, "Transfer teminated by user"));
  EXPECT_FALSE(Contains(lines, "Transmitted:204802 bytes"));
  EXPECT_TRUE(EndFrameWasLast());
  // The receiver got the end frame before the whole image: no verified image.
  EXPECT_NE(SimEnds(), 0);
}

// Standard output is a pipe of one page that the test reads only when it
// chooses to.
class PipedOutput {
 public:
  explicit PipedOutput(const std::string& path) : path_(path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    reader_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader_, 0);
    fcntl(reader_, F_SETPIPE_SZ, 4096);
  }
  ~PipedOutput() { CloseReader(); }
  void CloseReader() {
    if (reader_ >= 0) close(reader_);
    reader_ = -1;
  }
  // Reads until the writer has closed its end, or `timeout` has passed.
  std::string Drain(std::chrono::milliseconds timeout) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      pollfd fd{reader_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(reader_, buffer, sizeof buffer);
      if (got == 0) break;
      if (got > 0) text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }

 private:
  std::string path_;
  int reader_ = -1;
};

TEST_F(CliUpload, AnOutputNobodyReadsDoesNotHoldUpTheUpload) {
  ASSERT_NO_FATAL_FAILURE(StartSim({}));
  const Bytes image = Pattern(512 * 1024, 17);  // far more log than the pipe holds
  PipedOutput out(Path("out.fifo"));
  Process cli(GPSUPLOAD_CLI, {"--verbose", "--port", tty_, "--rate", "4800", WriteImage(image)},
              Path("out.fifo"), Path("cli.err"));
  // The whole image arrives while the output is stuck.
  EXPECT_EQ(SimEnds(60s), 0) << ReadFile(Path("sim.out"));
  const std::string printed = out.Drain(20s);
  EXPECT_EQ(cli.Wait(10s), 0) << ReadFile(Path("cli.err"));
  EXPECT_NE(printed.find("Transmitted:" + std::to_string(image.size() + 2) + " bytes\n"),
            std::string::npos);
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image));
}

TEST_F(CliUpload, AnOutputClosedByItsReaderDoesNotCutTheUploadShort) {
  ASSERT_NO_FATAL_FAILURE(StartSim({}));
  const Bytes image = Pattern(20 * 1024, 19);
  PipedOutput out(Path("out.fifo"));
  Process cli(GPSUPLOAD_CLI, {"--trace", Path("trace.txt"), "--port", tty_, "--rate", "4800",
                              WriteImage(image)},
              Path("out.fifo"), Path("cli.err"));
  out.CloseReader();  // as `| head -1` does once it has its line
  EXPECT_EQ(cli.Wait(60s), 0) << ReadFile(Path("cli.err"));
  EXPECT_TRUE(EndFrameWasLast());
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image));
}

// Without --verbose a whole upload is a few lines; the log file has the
// whole story.
TEST_F(CliUpload, ByDefaultAFewLinesAndTheWholeLogInTheLogFile) {
  ASSERT_NO_FATAL_FAILURE(StartSim({}));
  const Bytes image = Pattern(128 * 1024, 23);
  Process cli(GPSUPLOAD_CLI, {"--port", tty_, "--log", Path("upload.log"), WriteImage(image)},
              Path("cli.out"), Path("cli.err"));
  ASSERT_EQ(cli.Wait(60s), 0) << ReadFile(Path("cli.err"));
  EXPECT_EQ(CliLines(), (std::vector<std::string>{
                            "Receiver found on " + tty_ + " at 4800 baud",
                            "Upload mode entered on " + tty_ + ": sending the detailed map",
                            "status: Transmitted:131074 bytes"}));
  const auto log = Lines(ReadFile(Path("upload.log")));
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log.front(), "Port " + tty_ + " opened");
  EXPECT_TRUE(Contains(log, "OK, Communicated with GPS at 4800"));
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) { return line.rfind("GPS -> Host: (8E", 0) == 0; }),
            129);
  EXPECT_EQ(log.back(), "Transmitted:131074 bytes");
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
}

// Whatever ends a transfer after the handshake lets the receiver out of
// upload mode: the next upload to the same receiver finds it.
TEST_F(CliUpload, AFailureAfterTheHandshakeLeavesTheReceiverReadyForTheNextUpload) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--keep-running"}));
  // An image too large for the size frame is refused before the port is
  // touched (sparse: no disk space is used).
  const std::string huge = Path("huge.img");
  std::ofstream(huge).close();
  ASSERT_EQ(truncate(huge.c_str(), 4294967296LL), 0);
  EXPECT_EQ(RunCli({"--port", tty_, "--rate", "4800", huge}), 2);
  EXPECT_TRUE(Lines(ReadFile(Path("trace.txt"))).empty()) << "the port was opened";

  // A file taken away after the search has begun: the handshake takes
  // more than a second after the port opens.
  const std::string image = WriteImage(Pattern(3000, 29));
  Process cli(GPSUPLOAD_CLI,
              {"--verbose", "--trace", Path("trace.txt"), "--port", tty_, "--rate", "4800", image},
              Path("cli.out"), Path("cli.err"));
  bool searching = false;
  for (int i = 0; i < 2000 && !searching; ++i) {
    searching = ReadFile(Path("cli.out")).find(" opened") != std::string::npos;
    if (!searching) std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(searching);
  std::filesystem::remove(image);
  std::filesystem::create_directory(image);  // and a folder in its place
  ASSERT_EQ(cli.Wait(30s), 6) << ReadFile(Path("cli.out"));
  EXPECT_TRUE(Contains(CliLines(), "Cannot open file " + image));
  EXPECT_TRUE(EndFrameWasLast());
  std::filesystem::remove(image);

  const Bytes second = Pattern(2500, 31);
  EXPECT_EQ(RunCli({"--port", tty_, "--rate", "4800", WriteImage(second)}), 0)
      << ReadFile(Path("cli.out"));
  std::this_thread::sleep_for(200ms);  // the simulator writes what it received
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(second)) << "received image differs";
}

// Ctrl-C in the pause after the upload command: the receiver already
// listens at 115200, so the end frame goes there and takes it out of
// upload mode; the next upload to the same receiver, kept running, finds
// it and succeeds.
TEST_F(CliUpload, CtrlCAfterTheUploadCommandLeavesTheReceiverReadyForTheNextUpload) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--keep-running"}));
  const std::string image = WriteImage(Pattern(3000, 41));
  Process cli(GPSUPLOAD_CLI,
              {"--verbose", "--trace", Path("trace.txt"), "--port", tty_, "--rate", "4800", image},
              Path("cli.out"), Path("cli.err"));
  bool found = false;
  for (int i = 0; i < 2000 && !found; ++i) {
    found = ReadFile(Path("cli.out")).find("OK, Communicated with GPS at 4800") != std::string::npos;
    if (!found) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(found) << ReadFile(Path("cli.out"));
  // The upload command follows at once; its pause lasts a second.
  std::this_thread::sleep_for(300ms);
  cli.Signal(SIGINT);
  ASSERT_EQ(cli.Wait(10s), 130) << ReadFile(Path("cli.out"));
  EXPECT_FALSE(Contains(CliLines(), "GPS -> Hello")) << "the stop came after the handshake";
  const std::vector<std::string> trace = Lines(ReadFile(Path("trace.txt")));
  ASSERT_FALSE(trace.empty());
  EXPECT_NE(trace.back().find(" 115200 > 5B 00 00 00 00 5D"), std::string::npos) << trace.back();

  const Bytes second = Pattern(2500, 43);
  EXPECT_EQ(RunCli({"--port", tty_, "--rate", "4800", WriteImage(second)}), 0)
      << ReadFile(Path("cli.out"));
  std::this_thread::sleep_for(200ms);  // the simulator writes what it received
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(second)) << "received image differs";
}

// Once the receiver has confirmed everything, Ctrl-C only cuts short the
// output nobody reads: the exit status is the upload's.
TEST_F(CliUpload, CtrlCAfterTheUploadWhileTheOutputIsStalledKeepsTheUploadsStatus) {
  ASSERT_NO_FATAL_FAILURE(StartSim({}));
  const Bytes image = Pattern(256 * 1024, 37);
  PipedOutput out(Path("out.fifo"));
  Process cli(GPSUPLOAD_CLI, {"--verbose", "--port", tty_, "--rate", "4800", WriteImage(image)},
              Path("out.fifo"), Path("cli.err"));
  EXPECT_EQ(SimEnds(60s), 0) << ReadFile(Path("sim.out"));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(cli.Running()) << "the output did not stall";
  cli.Signal(SIGINT);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cli.Wait(5s), 0) << ReadFile(Path("cli.err"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
