/*
 * Runs the simulator as a child process whose standard output comes back through a pipe. Start
 * spawns it and reads the device paths; later lines are gathered by TakeOutput while it runs and
 * by WaitForEnd until its output ends or time runs out. WaitForEnd and the destructor both finish
 * through Reap, which clears pid_ so that a child already collected is not signalled again.
 */
#include "simulator_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace bench {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr std::chrono::seconds kStartTimeout{5};
constexpr std::chrono::seconds kTerminateGrace{3};

}  // namespace

std::unique_ptr<SimulatorProcess> SimulatorProcess::Start(const std::string& program,
                                                          const std::vector<std::string>& arguments,
                                                          std::string& error, size_t ports) {
  int output[2];
  // Close-on-exec keeps these two descriptors out of the child; the dup2 action below gives it a
  // copy of the write end without that flag.
  if (pipe2(output, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this copy stayed open, the pipe could not report end of file after the child's exit.
  close(output[1]);
  if (spawned != 0) {
    close(output[0]);
    error = program + ": " + std::strerror(spawned);
    return nullptr;
  }

  // From here the object owns the child and the read end, so the early return below also ends and
  // reaps the child.
  std::unique_ptr<SimulatorProcess> process(new SimulatorProcess(pid, output[0]));
  // A thousand pseudo-terminals take a while to open.
  const auto deadline = SteadyClock::now() + kStartTimeout + std::chrono::milliseconds(10) * ports;
  // One deadline covers all paths together: 1000 ports get 5 s + 10 s = 15 s.
  for (size_t i = 0; i < ports; ++i) {
    std::string path;
    if (!process->lines_.Next(deadline, path) || path.empty()) {
      error = program + " printed " + std::to_string(i) + " of its " + std::to_string(ports) + " device paths";
      return nullptr;
    }
    process->device_paths_.push_back(path);
  }
  return process;
}

SimulatorProcess::~SimulatorProcess() {
  if (pid_ > 0) Reap(true);
  if (output_fd_ >= 0) close(output_fd_);
}

void SimulatorProcess::TakeOutput() {
  std::string line;
  // A millisecond at most: what is in the pipe now, not what may come.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(1);
  while (lines_.Next(deadline, line)) {
    if (!line.empty()) said_.push_back(line);
  }
}

SimulatorProcess::Ending SimulatorProcess::WaitForEnd(std::chrono::milliseconds timeout) {
  Ending ending;
  ending.summaries = std::move(said_);
  if (!ending.summaries.empty()) ending.summary = ending.summaries.back();
  const auto deadline = SteadyClock::now() + timeout;
  std::string line;
  while (lines_.Next(deadline, line)) {
    if (line.empty()) continue;
    ending.summary = line;
    ending.summaries.push_back(line);
  }
  // SIGTERM goes out only when the output has not ended; otherwise the child is already finishing
  // and its own exit status counts.
  const int status = Reap(!lines_.Ended());
  ending.verified = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ending;
}

int SimulatorProcess::Reap(bool terminate) {
  if (terminate) kill(pid_, SIGTERM);
  // If waitpid fails this stays -1, which WIFEXITED does not take for a normal exit, so the run
  // counts as unverified.
  int status = -1;
  const auto deadline = SteadyClock::now() + kTerminateGrace;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (SteadyClock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(2000);
  }
  pid_ = -1;
  return status;
}

}  // namespace bench
