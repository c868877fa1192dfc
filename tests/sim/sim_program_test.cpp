// Runs the real gpsupload-sim on a pseudo-terminal and talks to it as a host would.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/loopback_socket.h"
#include "wire_bytes.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Reads from `fd` while `more(text)` (how many more bytes may be read) is
// not zero and the time is not up.
template <class More>
std::string ReadWhile(int fd, std::chrono::milliseconds limit, More more) {
  const auto give_up = Clock::now() + limit;
  std::string text;
  for (std::size_t wanted = more(text); wanted > 0; wanted = more(text)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const ssize_t got = read(fd, buffer, std::min(sizeof buffer, wanted));
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Reads from `fd` until `stop` is in what was read or the time is up.
std::string ReadUntil(int fd, char stop, std::chrono::milliseconds limit) {
  return ReadWhile(fd, limit, [&](const std::string& text) -> std::size_t {
    return text.find(stop) == std::string::npos ? 256 : 0;
  });
}

// Reads from `fd` until `count` bytes came or the time is up.
std::string ReadCount(int fd, std::size_t count, std::chrono::milliseconds limit) {
  return ReadWhile(fd, limit, [&](const std::string& text) { return count - text.size(); });
}

// True when the peer closes `fd` within `limit` (end of file, or the connection reset).
bool ClosedWithin(int fd, std::chrono::milliseconds limit) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte = 0;
  return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

int ConnectTo(std::uint16_t port) {
  const int fd = test_support::ConnectToLoopback(port);
  EXPECT_NE(fd, test_support::kNoSocket) << "no connection to port " << port;
  return fd;
}

// The simulator program with `args`, its standard output (and, with
// `err`, its standard error) into pipes read here.
struct SpawnedSim {
  pid_t pid = 0;
  int out = -1;
  int err = -1;
};

void Spawn(std::vector<std::string> args, SpawnedSim& sim, bool with_err = false) {
  int out_pipe[2];
  int err_pipe[2] = {-1, -1};
  ASSERT_EQ(pipe(out_pipe), 0);
  if (with_err) {
    ASSERT_EQ(pipe(err_pipe), 0);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  if (with_err) {
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  }
  const std::string program = GPSUPLOAD_SIM_PROGRAM;
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&sim.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  if (with_err) close(err_pipe[1]);
  sim.out = out_pipe[0];
  sim.err = err_pipe[0];
  ASSERT_EQ(spawned, 0);
}

// Ends a simulator that got no image: SIGTERM, its summary line and exit 1.
void EndsWithNoImage(const SpawnedSim& sim) {
  ASSERT_EQ(kill(sim.pid, SIGTERM), 0);
  const std::string summary = ReadUntil(sim.out, '\n', std::chrono::milliseconds{1000});
  int status = 0;
  ASSERT_EQ(waitpid(sim.pid, &status, 0), sim.pid);
  close(sim.out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "no image arrived";
  EXPECT_EQ(summary, "received 0 bytes in 0 frames, 0 bad, no end frame\n");
}

void SetLine(int fd, speed_t speed) {
  termios settings{};
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &settings), 0);
}

TEST(SimulatorProgram, AnswersTheVersionQueryOnlyAtItsRateThroughItsLink) {
  const std::string link_path =
      ::testing::TempDir() + "gpsupload-sim-test-" + std::to_string(getpid());
  SpawnedSim sim;
  ASSERT_NO_FATAL_FAILURE(Spawn({"--link", link_path, "--timeout", "10"}, sim));
  const std::string first_line = ReadUntil(sim.out, '\n', std::chrono::milliseconds{10000});
  ASSERT_FALSE(first_line.empty());
  const std::string device = first_line.substr(0, first_line.find('\n'));
  EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;

  const int port = open(link_path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0) << link_path;
  const std::string query = "$PMGNCMD,VERSION,2*36\r\n";

  SetLine(port, B9600);
  ASSERT_EQ(write(port, query.data(), query.size()), static_cast<ssize_t>(query.size()));
  EXPECT_EQ(ReadUntil(port, '\n', std::chrono::milliseconds{200}), "") << "answered at 9600";

  SetLine(port, B4800);
  ASSERT_EQ(write(port, query.data(), query.size()), static_cast<ssize_t>(query.size()));
  const std::string answer = ReadUntil(port, '\n', std::chrono::milliseconds{1000});
  EXPECT_EQ(answer.rfind("$PMGNVER,", 0), 0u) << answer;
  EXPECT_TRUE(wire::IsValidSentence(answer)) << answer;
  close(port);

  EndsWithNoImage(sim);
  struct stat gone {};
  EXPECT_NE(lstat(link_path.c_str(), &gone), 0) << "the link is removed at exit";
}

// A host that hangs on to the network port idle does not lock it: the next one takes
// the line over, as from a port server that closes its old user's connection. The new
// host's line starts where a port server puts it back (38400), the receiver answers
// it at its NMEA rate, and the idle host sees its connection closed.
TEST(SimulatorProgram, ANewConnectionTakesTheNetworkPortOverFromAnIdleOne) {
  SpawnedSim sim;
  ASSERT_NO_FATAL_FAILURE(Spawn({"--listen", "127.0.0.1:0", "--timeout", "10"}, sim));
  const std::string first_line = ReadUntil(sim.out, '\n', std::chrono::milliseconds{10000});
  const std::string prefix = "rfc2217://127.0.0.1:";
  ASSERT_EQ(first_line.rfind(prefix, 0), 0u) << first_line;
  const auto port = static_cast<std::uint16_t>(std::stoi(first_line.substr(prefix.size())));

  constexpr char IAC = '\xFF', DO = '\xFD', WILL = '\xFB', SB = '\xFA', SE = '\xF0';
  const std::string will_com_port = {IAC, WILL, 44};
  const std::string set_4800 = {IAC, SB, 44, 1, 0, 0, 0x12, '\xC0', IAC, SE};
  const std::string set_4800_answer = {IAC, SB, 44, 101, 0, 0, 0x12, '\xC0', IAC, SE};
  const std::string ask_rate = {IAC, SB, 44, 1, 0, 0, 0, 0, IAC, SE};
  const std::string at_38400_answer = {IAC, SB, 44, 101, 0, 0, '\x96', 0, IAC, SE};
  const std::string accepted = {IAC, DO, 44};
  const auto send_text = [](int fd, const std::string& text) {
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  };

  // The first host is served (its speed set and confirmed), then says nothing more.
  const int idle = ConnectTo(port);
  ASSERT_NO_FATAL_FAILURE(send_text(idle, will_com_port + set_4800));
  ASSERT_EQ(ReadCount(idle, 13, std::chrono::milliseconds{2000}), accepted + set_4800_answer);

  const int taker = ConnectTo(port);
  ASSERT_NO_FATAL_FAILURE(send_text(taker, will_com_port + ask_rate));
  EXPECT_EQ(ReadCount(taker, 13, std::chrono::milliseconds{2000}), accepted + at_38400_answer);
  ASSERT_NO_FATAL_FAILURE(send_text(taker, set_4800 + "$PMGNCMD,VERSION,2*36\r\n"));
  EXPECT_EQ(ReadUntil(taker, '\n', std::chrono::milliseconds{2000}),
            set_4800_answer + "$PMGNVER,SIM,1.00,GPSUPLOAD SIMULATOR*10\r\n");
  EXPECT_TRUE(ClosedWithin(idle, std::chrono::milliseconds{1000})) << "the idle host's connection is open";
  close(taker);
  close(idle);

  EndsWithNoImage(sim);
}

TEST(SimulatorProgram, RefusesATraceWithABadLineBeforeMakingADevice) {
  const std::string trace = ::testing::TempDir() + "gpsupload-sim-trace-" + std::to_string(getpid());
  std::ofstream(trace) << "     0.000      - = open /dev/ttyUSB0\n"
                          "     0.001   4800 > 24 5\n";
  SpawnedSim sim;
  ASSERT_NO_FATAL_FAILURE(Spawn({"--replay", trace}, sim, true));
  int status = 0;
  ASSERT_EQ(waitpid(sim.pid, &status, 0), sim.pid);
  const std::string out = ReadUntil(sim.out, '\n', std::chrono::milliseconds{1000});
  const std::string err = ReadUntil(sim.err, '\n', std::chrono::milliseconds{1000});
  close(sim.out);
  close(sim.err);
  std::remove(trace.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(out, "") << "no device for a trace that cannot be played";
  EXPECT_EQ(err, "gpsupload-sim: " + trace + ":2: not a hex byte: \"5\"\n");
}

}  // namespace
