// gpsupload-sim: a GPS receiver on the far end of a pseudo-terminal, for trying,
// testing and reproducing map uploads without the hardware.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "command_line.h"
#include "device_link.h"
#include "port_watch.h"
#include "pty_link.h"
#include "receiver.h"
#include "replay.h"
#include "replay_runner.h"
#include "runner.h"
#include "trace_reader.h"

namespace {

constexpr int kSetupFailed = 2;
int stop_pipe_write_end = -1;

void OnStopSignal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(stop_pipe_write_end, &byte, 1);
  errno = saved_errno;
}

// A pipe that becomes readable on SIGTERM, SIGINT or SIGHUP, so the poll loop ends
// cleanly and the symbolic link is removed.
int InstallStopSignals() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  stop_pipe_write_end = ends[1];
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &action, nullptr);
  // A reader that closes our output early must not kill us before the link is removed.
  signal(SIGPIPE, SIG_IGN);
  return ends[0];
}

// The part of the trace at `path` to replay; reports to stderr why there is none.
std::optional<gpsupload::sim::ReplayScript> LoadReplayScript(const std::string& path) {
  using namespace gpsupload::sim;
  std::ifstream file(path);
  if (!file) {
    std::cerr << "gpsupload-sim: cannot read the trace " << path << '\n';
    return std::nullopt;
  }
  auto lines = ReadTrace(file);
  if (const auto* error = std::get_if<TraceError>(&lines)) {
    std::cerr << "gpsupload-sim: " << path << ':' << error->line << ": " << error->reason << '\n';
    return std::nullopt;
  }
  auto script = MakeReplayScript(std::get<std::vector<TraceLine>>(lines));
  if (const auto* error = std::get_if<std::string>(&script)) {
    std::cerr << "gpsupload-sim: " << path << ": " << *error << '\n';
    return std::nullopt;
  }
  return std::get<ReplayScript>(std::move(script));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gpsupload::sim;

  auto parsed = ParseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const SimulatorOptions& options = std::get<SimulatorOptions>(parsed);
  std::optional<ReplayScript> script;
  if (!options.replay_path.empty()) {
    script = LoadReplayScript(options.replay_path);
    if (!script) return kSetupFailed;
  }

  const int stop_fd = InstallStopSignals();
  if (stop_fd < 0) {
    std::cerr << "gpsupload-sim: cannot set up signal handling\n";
    return kSetupFailed;
  }

  std::string error;
  std::unique_ptr<PtyLink> link = PtyLink::Open(error);
  if (!link) {
    std::cerr << "gpsupload-sim: " << error << '\n';
    return kSetupFailed;
  }
  // Watched before anyone can know the device's name, so no open of it is missed.
  std::unique_ptr<PortWatch> watch;
  if (script) {
    watch = PortWatch::Create(link->SlavePath(), error);
    if (!watch) {
      std::cerr << "gpsupload-sim: " << error << '\n';
      return kSetupFailed;
    }
  }
  std::unique_ptr<DeviceLink> device_link;
  if (!options.link_path.empty()) {
    device_link = DeviceLink::Create(options.link_path, link->SlavePath(), error);
    if (!device_link) {
      std::cerr << "gpsupload-sim: " << error << '\n';
      return kSetupFailed;
    }
  }
  std::cout << link->SlavePath() << std::endl;

  Runner::LogSink log;
  if (options.log) log = [](const std::string& line) { std::cerr << "sim: " << line << '\n'; };

  std::optional<std::chrono::milliseconds> timeout;
  if (options.timeout_seconds) {
    timeout = std::chrono::milliseconds{std::llround(*options.timeout_seconds * 1000.0)};
  }

  if (script) {
    Replay replay(std::move(*script), log);
    ReplayRunner runner(*link, *watch, replay, ReplayRunOptions{timeout, stop_fd}, std::cout, log);
    return runner.Run() ? 0 : 1;
  }

  if (options.pace) {
    // The default 50 us timer slack would lengthen every paced byte's wait.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  }

  Receiver receiver(options.receiver, std::chrono::duration_cast<Micros>(MonotonicNow()), log);
  RunnerOptions runner_options;
  runner_options.pace = options.pace;
  runner_options.stop_fd = stop_fd;
  runner_options.out_path = options.out_path;
  runner_options.timeout = timeout;
  Runner runner(*link, receiver, runner_options, std::cout, log);
  const RunResult result = runner.Run();
  return result.verified ? 0 : 1;
}
