/*
 * Starts a child process, watches its memory and bytes read, and collects its exit status and CPU
 * time. Start makes the object, which owns the process and, for an unread pipe, the reading end.
 * `pid_` is positive while the child is still to be reaped; WaitForExit resets it, after which the
 * readings give 0 and Signal does nothing. With an unread pipe, DrainOutput belongs before
 * WaitForExit, as a child blocked on a full pipe can't exit.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "process_usage.h"

extern char** environ;

namespace bench {

namespace {

using SteadyClock = std::chrono::steady_clock;
// How often the peak is read while the process runs: what it adds in its
// last moments before it ends goes unseen.
constexpr std::chrono::milliseconds kPeakReadInterval{20};

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

// Up two levels and down into src/cli: /b/bench/x gives /b/src/cli/gpsupload-cli.
std::string CliBesideThisProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "gpsupload-cli";
  return (self.parent_path().parent_path() / "src" / "cli" / "gpsupload-cli").string();
}

std::unique_ptr<CliProcess> CliProcess::Start(const std::string& program,
                                              const std::vector<std::string>& arguments,
                                              Output output, std::string& error) {
  int pipe_ends[2] = {-1, -1};
  // O_CLOEXEC keeps both original ends out of the child; the copy dup2 puts on its standard output
  // doesn't carry the flag and stays open.
  if (output == Output::UnreadPipe && pipe2(pipe_ends, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  // The pointers lead into `program` and `arguments`, which outlive the spawn. posix_spawn wants
  // char* but doesn't change the strings, hence the casts.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output == Output::UnreadPipe) {
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Ctrl-C reaches it as it would from a shell, whatever the bench was
  // started with.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigmask(&attributes, &none);
  // An ignored signal stays ignored across exec, so clearing the mask isn't enough; these four are
  // set back to their default action.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // Takes a path and doesn't search PATH. It returns the error number itself, so the message uses
  // `spawned`, not errno.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent has to give up its writing end, or DrainOutput would never see the end of the
  // output after the child exits.
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
  if (spawned != 0) {
    if (pipe_ends[0] >= 0) close(pipe_ends[0]);
    error = program + ": " + std::strerror(spawned);
    return nullptr;
  }
  return std::unique_ptr<CliProcess>(new CliProcess(pid, pipe_ends[0]));
}

// Kills and reaps a child nobody waited for, so no process or zombie is left behind.
CliProcess::~CliProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_fd_ >= 0) close(output_fd_);
}

uint64_t CliProcess::PeakResidentKiB() const { return pid_ > 0 ? bench::PeakResidentKiB(pid_) : 0; }

uint64_t CliProcess::BytesRead() const { return pid_ > 0 ? bench::BytesRead(pid_) : 0; }

void CliProcess::Signal(int signal_number) {
  if (pid_ > 0) kill(pid_, signal_number);
}

// Counts and discards the output until its end, an error or the timeout; the total so far is
// returned in each case.
uint64_t CliProcess::DrainOutput(std::chrono::milliseconds timeout) {
  uint64_t total = 0;
  if (output_fd_ < 0) return total;
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    // Rounded up, so 0.4 ms left becomes a poll of 1 ms rather than counting as time run out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return total;
    pollfd ready{output_fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return total;
    char buffer[65536];
    const ssize_t count = read(output_fd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // 0 is the end of the output: each writing end has been closed.
    if (count <= 0) return total;
    total += static_cast<uint64_t>(count);
  }
}

// The callback raises `peak_kib_` during the wait for a line, so WaitForExit later reports a peak
// reached in that time too.
bool CliProcess::ReadLine(SteadyClock::time_point deadline, std::string& line) {
  return lines_.Next(deadline, line, std::chrono::milliseconds(kPeakReadInterval),
                     [this] { peak_kib_ = std::max(peak_kib_, PeakResidentKiB()); });
}

CliProcess::Ending CliProcess::WaitForExit(std::chrono::milliseconds timeout) {
  Ending ending;
  if (pid_ <= 0) return ending;
  const auto deadline = SteadyClock::now() + timeout;
  auto next_read = SteadyClock::now();
  int status = 0;
  rusage usage{};
  for (;;) {
    const auto now = SteadyClock::now();
    if (now >= next_read) {
      // The maximum is kept, so a reading of 0 from a process that is ending can't erase an
      // earlier peak.
      peak_kib_ = std::max(peak_kib_, PeakResidentKiB());
      next_read = now + kPeakReadInterval;
    }
    // With WNOHANG this returns 0 while the child runs. It comes before the deadline test, so a
    // child that has just ended isn't counted as late.
    const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) break;
    // There is no child to collect, so the default Ending goes back with the peak alone, and the
    // destructor is kept from signalling that pid.
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      ending.peak_kib = peak_kib_;
      return ending;
    }
    // Out of time: after SIGKILL the wait may block, as the child is sure to end. Death by signal
    // makes WIFEXITED false, which is how callers recognize a time-out.
    if (now >= deadline) {
      kill(pid_, SIGKILL);
      wait4(pid_, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // With the 1 ms sleep between checks, this can be slightly later than the real exit.
  ending.at = SteadyClock::now();
  // The system may now give the pid to another process, so nothing may be sent to it any more.
  pid_ = -1;
  ending.exited = WIFEXITED(status);
  ending.exit_code = ending.exited ? WEXITSTATUS(status) : -1;
  ending.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  ending.peak_kib = peak_kib_;
  return ending;
}

}  // namespace bench
