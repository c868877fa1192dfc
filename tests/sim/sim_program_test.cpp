// Runs the real gpsupload-sim on a pseudo-terminal and talks to it as a host would.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "wire_bytes.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Reads from `fd` until `stop` is in what was read or the time is up.
std::string ReadUntil(int fd, char stop, std::chrono::milliseconds limit) {
  const auto give_up = Clock::now() + limit;
  std::string text;
  while (text.find(stop) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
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
  int out_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  const std::string program = GPSUPLOAD_SIM_PROGRAM;
  const char* argv[] = {program.c_str(), "--link", link_path.c_str(), "--timeout", "10", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);

  const std::string first_line = ReadUntil(out_pipe[0], '\n', std::chrono::milliseconds{10000});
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

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const std::string summary = ReadUntil(out_pipe[0], '\n', std::chrono::milliseconds{1000});
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(out_pipe[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "no image arrived";
  EXPECT_EQ(summary, "received 0 bytes in 0 frames, 0 bad, no end frame\n");
  struct stat gone {};
  EXPECT_NE(lstat(link_path.c_str(), &gone), 0) << "the link is removed at exit";
}

TEST(SimulatorProgram, RefusesATraceWithABadLineBeforeMakingADevice) {
  const std::string trace = ::testing::TempDir() + "gpsupload-sim-trace-" + std::to_string(getpid());
  std::ofstream(trace) << "     0.000      - = open /dev/ttyUSB0\n"
                          "     0.001   4800 > 24 5\n";
  int out_pipe[2];
  int err_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  ASSERT_EQ(pipe(err_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  const std::string program = GPSUPLOAD_SIM_PROGRAM;
  const char* argv[] = {program.c_str(), "--replay", trace.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string out = ReadUntil(out_pipe[0], '\n', std::chrono::milliseconds{1000});
  const std::string err = ReadUntil(err_pipe[0], '\n', std::chrono::milliseconds{1000});
  close(out_pipe[0]);
  close(err_pipe[0]);
  std::remove(trace.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(out, "") << "no device for a trace that cannot be played";
  EXPECT_EQ(err, "gpsupload-sim: " + trace + ":2: not a hex byte: \"5\"\n");
}

}  // namespace
