// The simulator on a network port (--listen) and serving many receivers from one
// process (--receivers): whole uploads by the real command line, the port names
// taken from the simulator's first lines as a user or a bench takes them.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e_test.h"
#include "process.h"
#include "support/loopback_socket.h"
#include "trace_text.h"
#include "upload_image.h"

namespace {

using namespace std::chrono_literals;

enum class LineKind { kTerminal, kNetwork };

std::string KindName(LineKind kind) { return kind == LineKind::kTerminal ? "Terminal" : "Network"; }
void PrintTo(LineKind kind, std::ostream* os) { *os << KindName(kind); }

class SimLines : public E2eTest {
 protected:
  SimLines() : E2eTest("gpsupload-listen") {}

  // Starts the simulator and waits for its first `count` lines, the port names.
  std::vector<std::string> StartSim(LineKind kind, std::vector<std::string> args, std::size_t count = 1) {
    if (kind == LineKind::kNetwork) args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
    args.insert(args.end(), {"--out", Path("received.img"), "--timeout", "60"});
    StartSimulator(args, "sim");
    for (int i = 0; i < 1000; ++i) {
      const auto lines = Lines(ReadFile(Path("sim.out")));
      if (lines.size() >= count) return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count)};
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no port names: " << ReadFile(Path("sim.err"));
    return {};
  }
};

// The search's speed changes reach the receiver through the Telnet session: the
// query at 1200 baud is line noise to it, the one at 4800 finds it, and the switch
// to 115200 carries the handshake and the paced frames.
TEST_F(SimLines, Rfc2217SearchFindsTheReceiverAndThePacedImageArrivesWhole) {
  const auto ports = StartSim(LineKind::kNetwork, {"--pace"});
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].rfind("rfc2217://127.0.0.1:", 0), 0u) << ports[0];
  const std::string image = Pattern(5000, 71);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunCli({"--port", ports[0], WriteImage(image)}), 0) << ReadFile(Path("cli.out"));
  const auto lines = CliLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Port " + ports[0] + " opened");
  EXPECT_EQ(lines[1], "Test 1200:  No responce");
  EXPECT_EQ(lines[2], "Received from GPS: $PMGNVER,SIM,1.00,GPSUPLOAD SIMULATOR*10");
  EXPECT_EQ(lines[3], "OK, Communicated with GPS at 4800");
  EXPECT_TRUE(Contains(lines, "GPS -> OK"));
  EXPECT_TRUE(Contains(lines, "Transmitted:5002 bytes"));
  const std::string trace = ReadFile(Path("trace.txt"));
  EXPECT_NE(trace.find("= far line 4800 8N1 confirmed by the server"), std::string::npos) << trace;
  EXPECT_NE(trace.find("= far line 115200 8N1 confirmed by the server"), std::string::npos) << trace;
  EXPECT_NE(trace.find("the server answers PURGE-DATA"), std::string::npos) << trace;
  // Paced: five frames of 1034 bytes at 115200 baud take at least 0.44 s of line time.
  EXPECT_GT(std::chrono::steady_clock::now() - started, 440ms);
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_EQ(Lines(ReadFile(Path("sim.out"))),
            (std::vector<std::string>{ports[0], "received 5002 bytes in 5 frames, 0 bad, checksum OK"}));
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image)) << "received image differs";
}

// Raw TCP has no line control: the line stands at 115200 with the receiver in
// upload mode, as put there by hand, and the repair path reaches it.
TEST_F(SimLines, RawPortCarriesTheRepairPath) {
  const auto ports = StartSim(LineKind::kNetwork, {"--raw"});
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].rfind("socket://127.0.0.1:", 0), 0u) << ports[0];
  // Small: over raw TCP the command line counts the line time at its slowest rate.
  const std::string image = Pattern(1200, 73);
  EXPECT_EQ(RunCli({"--repair", "--port", ports[0], WriteImage(image)}), 0) << ReadFile(Path("cli.out"));
  const auto lines = CliLines();
  EXPECT_TRUE(Contains(lines, "GPS -> Hello"));
  EXPECT_TRUE(Contains(lines, "Transmitted:1202 bytes"));
  EXPECT_TRUE(TraceEndsWithEndFrame(ReadFile(Path("trace.txt"))));
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image)) << "received image differs";
}

// A host that leaves (a search at the wrong rate) and comes back: the receiver is
// where the first connection left it, the line starts over, the upload goes through.
TEST_F(SimLines, ANewConnectionAfterTheHostLeftIsServed) {
  const auto ports = StartSim(LineKind::kNetwork, {"--rate", "9600"});
  ASSERT_EQ(ports.size(), 1u);
  const std::string image = Pattern(3000, 75);
  EXPECT_EQ(RunCli({"--rate", "4800", "--port", ports[0], WriteImage(image)}), 3) << ReadFile(Path("cli.out"));
  EXPECT_TRUE(Contains(CliLines(), "Test 4800:  No responce"));
  EXPECT_EQ(RunCli({"--port", ports[0], WriteImage(image)}), 0) << ReadFile(Path("cli.out"));
  EXPECT_TRUE(Contains(CliLines(), "OK, Communicated with GPS at 9600"));
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image));
}

// One host at a time, and the newest one: a connection while another is
// served takes the line over, as port servers do, so one idle host cannot
// lock the receiver away from everybody after it. The old one is closed.
TEST_F(SimLines, ANewHostTakesTheLineOverFromTheOneServed) {
  const auto ports = StartSim(LineKind::kNetwork, {"--raw"});
  ASSERT_EQ(ports.size(), 1u);
  const auto connect_to = [&](int& fd) {
    fd = test_support::ConnectToLoopback(static_cast<uint16_t>(std::stoi(ports[0].substr(ports[0].rfind(':') + 1))));
    ASSERT_NE(fd, test_support::kNoSocket);
    const timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  };
  int first = -1;
  int second = -1;
  ASSERT_NO_FATAL_FAILURE(connect_to(first));
  unsigned char byte = 0;
  // The receiver in upload mode greets the host at 115200: the hello byte.
  ASSERT_EQ(recv(first, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 0xAA);
  ASSERT_NO_FATAL_FAILURE(connect_to(second));
  ASSERT_EQ(recv(second, &byte, 1, 0), 1) << "the new connection was not served";
  EXPECT_EQ(byte, 0xAA);
  // The old connection ends after the hellos it was sent before the takeover.
  long got = 0;
  for (int i = 0; i < 1000 && (got = recv(first, &byte, 1, 0)) == 1; ++i) EXPECT_EQ(byte, 0xAA);
  EXPECT_EQ(got, 0) << "the old connection was not closed";
  close(second);
  close(first);
}

// Ctrl-C in the handshake's pause while the server has stopped (it reads
// and answers nothing): the stop's switch to 115200 gets no answer, and
// its wait, the end frame and the port's close together end within half a
// second. Each frame reply before the stop emptied the line, so nothing of
// the upload is still counted as on its way.
TEST_F(SimLines, CtrlCWhileTheServerHasStoppedEndsWithinHalfASecond) {
  const auto ports = StartSim(LineKind::kNetwork, {"--hello-after", "3"});
  ASSERT_EQ(ports.size(), 1u);
  auto cli = StartCli({"--port", ports[0], "--rate", "4800", WriteImage(Pattern(5000, 73))});
  bool paused = false;
  for (int i = 0; i < 1000 && !paused; ++i) {
    paused = ReadFile(Path("cli.out")).find("trying..1") != std::string::npos;
    if (!paused) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(paused) << ReadFile(Path("cli.out"));
  // The second try's pause (2 s) has begun: the line is at 4800 again.
  std::this_thread::sleep_for(300ms);
  sims_.back()->Signal(SIGSTOP);
  const auto interrupted = std::chrono::steady_clock::now();
  cli->Signal(SIGINT);
  const std::optional<int> status = cli->Wait(10s);
  const auto spent = std::chrono::steady_clock::now() - interrupted;
  sims_.back()->Signal(SIGCONT);
  EXPECT_EQ(status, std::optional<int>(130)) << ReadFile(Path("cli.out"));
  EXPECT_LT(spent, 500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() << " ms";
  EXPECT_TRUE(Contains(CliLines(), "Transfer teminated by user")) << ReadFile(Path("cli.out"));
  // The switch was never confirmed, so no end frame went out, and the user is told.
  EXPECT_NE(ReadFile(Path("cli.out")).find("the end frame could not be sent"), std::string::npos)
      << ReadFile(Path("cli.out"));
}

// The faults behave alike on both lines: the command line ends as it does against
// a receiver with that fault on a local port.
struct FaultOnLine {
  LineKind kind;
  std::vector<std::string> sim_flags;
  int exit_status;
  std::string line_present;
};

void PrintTo(const FaultOnLine& c, std::ostream* os) { *os << KindName(c.kind) << " " << c.sim_flags.front(); }

class SimLineFaults : public SimLines, public ::testing::WithParamInterface<FaultOnLine> {};

TEST_P(SimLineFaults, EndTheUploadAsOnAnyLine) {
  const FaultOnLine& c = GetParam();
  const auto ports = StartSim(c.kind, c.sim_flags);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(RunCli({"--port", ports[0], "--rate", "4800", WriteImage(Pattern(6000, 3))}), c.exit_status)
      << ReadFile(Path("cli.out"));
  EXPECT_TRUE(Contains(CliLines(), c.line_present)) << ReadFile(Path("cli.out"));
}

INSTANTIATE_TEST_SUITE_P(
    BothLines, SimLineFaults,
    ::testing::Values(FaultOnLine{LineKind::kTerminal, {"--no-reply-to", "2"}, 5, "GPS -> Host: Error:    (0 )"},
                      FaultOnLine{LineKind::kNetwork, {"--no-reply-to", "2"}, 5, "GPS -> Host: Error:    (0 )"},
                      FaultOnLine{LineKind::kTerminal, {"--hangup-after", "1"}, 5, "Error was detected, terminated.."},
                      FaultOnLine{LineKind::kNetwork, {"--hangup-after", "1"}, 5, "Error was detected, terminated.."},
                      FaultOnLine{LineKind::kTerminal, {"--hello-after", "2", "--noise"}, 0, "trying..1"},
                      FaultOnLine{LineKind::kNetwork, {"--hello-after", "2", "--noise"}, 0, "trying..1"}),
    [](const auto& p) {
      std::string name = KindName(p.param.kind);
      for (const std::string& flag : p.param.sim_flags) {
        for (const char ch : flag) {
          if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
        }
      }
      return name;
    });

// Eight receivers from one process, one command line for all: every image intact,
// each receiver's summary line after the port names, named by its port.
class SimReceivers : public SimLines, public ::testing::WithParamInterface<LineKind> {};

TEST_P(SimReceivers, OneProcessServesEveryUploadOfOneCommandLine) {
  constexpr std::size_t kCount = 8;
  const auto ports = StartSim(GetParam(), {"--receivers", std::to_string(kCount), "--pace"}, kCount);
  ASSERT_EQ(ports.size(), kCount);
  const std::string image = Pattern(5000, 77);
  std::vector<std::string> args{"--json"};
  for (const std::string& port : ports) args.insert(args.end(), {"--port", port});
  args.push_back(WriteImage(image));
  Process cli(GPSUPLOAD_CLI, args, Path("cli.out"), Path("cli.err"));
  EXPECT_EQ(cli.Wait(60s), std::optional<int>(0)) << ReadFile(Path("cli.out")) << ReadFile(Path("cli.err"));
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  const auto lines = Lines(ReadFile(Path("sim.out")));
  ASSERT_EQ(lines.size(), 2 * kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(std::count(ports.begin(), ports.end(), ports[i]), 1) << "a port named twice";
    EXPECT_TRUE(Contains({lines.begin() + kCount, lines.end()},
                         ports[i] + ": received 5002 bytes in 5 frames, 0 bad, checksum OK"))
        << ports[i];
    EXPECT_TRUE(ReadFile(Path("received.img" + std::to_string(i))) == WithTrailer(image)) << ports[i];
  }
}

INSTANTIATE_TEST_SUITE_P(BothLines, SimReceivers, ::testing::Values(LineKind::kTerminal, LineKind::kNetwork),
                         [](const auto& p) { return KindName(p.param); });

// A program that reads the port names, then nothing until its uploads are over
// (as a bench or a script waiting for its command line does): the summaries that
// fill the pipe meanwhile hold up no receiver. The pipe is made as small as the
// system allows, so that the summaries overflow it.
TEST_F(SimLines, AReaderThatWaitsForItsUploadsHoldsUpNoReceiver) {
  constexpr std::size_t kCount = 64;
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_GT(fcntl(out[0], F_SETPIPE_SZ, 4096), 0);
  const std::vector<std::string> args{GPSUPLOAD_SIM, "--receivers", std::to_string(kCount), "--listen",
                                      "127.0.0.1:0", "--out", Path("received.img"), "--timeout", "60"};
  const std::string err = Path("sim.err");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (dup2(out[1], 1) < 0 || err_fd < 0 || dup2(err_fd, 2) < 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  // Reads what the pipe holds until `lines` has `count` lines or the pipe ends.
  std::string text;
  const auto read_lines = [&](std::size_t count, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Lines(text).size() < count && std::chrono::steady_clock::now() < end) {
      pollfd ready{out[0], POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return Lines(text);
  };
  const std::vector<std::string> names = read_lines(kCount, 10s);
  ASSERT_GE(names.size(), kCount) << ReadFile(err);
  const std::vector<std::string> ports(names.begin(), names.begin() + kCount);

  const std::string image = Pattern(3000, 41);
  std::vector<std::string> cli_args{"--json"};
  for (const std::string& port : ports) cli_args.insert(cli_args.end(), {"--port", port});
  cli_args.push_back(WriteImage(image));
  Process cli(GPSUPLOAD_CLI, cli_args, Path("cli.out"), Path("cli.err"));
  EXPECT_EQ(cli.Wait(60s), std::optional<int>(0)) << ReadFile(Path("cli.err")) << ReadFile(err);

  // Now read: every receiver's summary is there, and the simulator ends well.
  const std::vector<std::string> lines = read_lines(2 * kCount, 20s);
  EXPECT_EQ(lines.size(), 2 * kCount);
  for (const std::string& port : ports) {
    EXPECT_TRUE(Contains(lines, port + ": received 3002 bytes in 3 frames, 0 bad, checksum OK")) << port;
  }
  close(out[0]);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the simulator did not end";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(err);
}

// More receivers than the open-file limit can hold: refused before any line is made,
// with the reason.
TEST_F(SimLines, TooManyReceiversForTheFileLimitAreRefusedClearly) {
  Process sim("/bin/sh",
              {"-c", "ulimit -n 64 && ulimit -Hn 64 && exec \"$0\" --receivers 100 --listen 127.0.0.1:0",
               GPSUPLOAD_SIM},
              Path("sim.out"), Path("sim.err"));
  EXPECT_EQ(sim.Wait(10s), std::optional<int>(2));
  EXPECT_EQ(ReadFile(Path("sim.out")), "");
  EXPECT_NE(ReadFile(Path("sim.err")).find("100 receivers: this needs about 216 open files, and the limit is 64"),
            std::string::npos)
      << ReadFile(Path("sim.err"));
}

}  // namespace
