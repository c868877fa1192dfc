// gpsupload-sim: a GPS receiver on the far end of a pseudo-terminal or a network port,
// for trying, testing and reproducing map uploads without the hardware.

#ifndef _WIN32
#include <sys/prctl.h>
#endif

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "command_line.h"
#include "event_loop.h"
#include "file_limit.h"
#include "network_line.h"
#include "queued_output.h"
#include "receiver.h"
#include "runner.h"
#include "serve_loop.h"
#include "sockets.h"
#include "stop_signal.h"

#ifndef _WIN32
#include "device_link.h"
#include "port_watch.h"
#include "pty_link.h"
#include "replay.h"
#include "replay_runner.h"
#include "trace_reader.h"
#endif

namespace {

using namespace gpsupload::sim;

constexpr int kSetupFailed = 2;
// Besides its lines: the standard streams, the stop pipe, the event loop, an image file.
constexpr std::size_t kFilesBesideLines = 16;

// The name of receiver `index` of `count` for a --link or --out given as a prefix.
std::string Numbered(const std::string& prefix, std::size_t index, std::size_t count) {
  return count == 1 ? prefix : prefix + std::to_string(index);
}

#ifndef _WIN32
// The part of the trace at `path` to replay; reports to stderr why there is none.
std::optional<ReplayScript> LoadReplayScript(const std::string& path) {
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

int RunReplay(const SimulatorOptions& options, ReplayScript script, int stop_fd,
              std::optional<std::chrono::milliseconds> timeout) {
  std::string error;
  std::unique_ptr<PtyLink> link = PtyLink::Open(error);
  if (!link) {
    std::cerr << "gpsupload-sim: " << error << '\n';
    return kSetupFailed;
  }
  // Watched before anyone can know the device's name, so no open of it is missed.
  std::unique_ptr<PortWatch> watch = PortWatch::Create(link->SlavePath(), error);
  if (!watch) {
    std::cerr << "gpsupload-sim: " << error << '\n';
    return kSetupFailed;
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
  Replay replay(std::move(script), log);
  ReplayRunner runner(*link, *watch, replay, ReplayRunOptions{timeout, stop_fd}, std::cout, log);
  return runner.Run() ? 0 : 1;
}
#endif

// One receiver's line, with the symbolic link that names it, if any.
struct ServedLine {
  std::unique_ptr<Line> line;
#ifndef _WIN32
  std::unique_ptr<DeviceLink> device_link;
#endif
};

std::optional<ServedLine> OpenLine(const SimulatorOptions& options, std::size_t index,
                                   const Runner::LogSink& log, std::string& error) {
  ServedLine served;
  if (options.listen) {
    ListenAddress address = *options.listen;
    if (address.port != 0) address.port = static_cast<std::uint16_t>(address.port + index);
    served.line = NetworkLine::Listen(
        address, options.raw ? NetworkLine::Protocol::kRaw : NetworkLine::Protocol::kRfc2217, log, error);
    if (!served.line) return std::nullopt;
    return served;
  }
#ifdef _WIN32
  error = "Windows has no pseudo-terminal: give --listen ADDRESS:PORT";
  return std::nullopt;
#else
  std::unique_ptr<PtyLink> pty = PtyLink::Open(error);
  if (!pty) return std::nullopt;
  if (!options.link_path.empty()) {
    served.device_link =
        DeviceLink::Create(Numbered(options.link_path, index, options.receivers), pty->SlavePath(), error);
    if (!served.device_link) return std::nullopt;
  }
  served.line = std::move(pty);
  return served;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = ParseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const SimulatorOptions& options = std::get<SimulatorOptions>(parsed);
  const std::size_t count = options.receivers;

  std::optional<std::chrono::milliseconds> timeout;
  if (options.timeout_seconds) {
    timeout = std::chrono::milliseconds{std::llround(*options.timeout_seconds * 1000.0)};
  }

#ifndef _WIN32
  std::optional<ReplayScript> script;
  if (!options.replay_path.empty()) {
    script = LoadReplayScript(options.replay_path);
    if (!script) return kSetupFailed;
  }
#endif

  StopSignal stop;
  if (!stop.Install()) {
    std::cerr << "gpsupload-sim: cannot set up signal handling\n";
    return kSetupFailed;
  }
#ifndef _WIN32
  if (script) return RunReplay(options, std::move(*script), static_cast<int>(stop.Handle()), timeout);
#endif

  std::string error;
  // A pseudo-terminal holds two descriptors, a network port its listener and a host.
  if (!MakeRoomForFiles(2 * count + kFilesBesideLines, error)) {
    std::cerr << "gpsupload-sim: " << count << " receivers: " << error << '\n';
    return kSetupFailed;
  }
  if (options.listen && options.listen->port != 0 && options.listen->port + count - 1 > 65535) {
    std::cerr << "gpsupload-sim: " << count << " consecutive ports from " << options.listen->port
              << " go past 65535\n";
    return kSetupFailed;
  }
  if (options.listen && !StartSockets(error)) {
    std::cerr << "gpsupload-sim: " << error << '\n';
    return kSetupFailed;
  }
  std::unique_ptr<EventLoop> loop = EventLoop::Create(error);
  if (!loop) {
    std::cerr << "gpsupload-sim: " << error << '\n';
    return kSetupFailed;
  }

  // With several receivers each log line says whose it is.
  std::vector<Runner::LogSink> logs(count);
  if (options.log) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string prefix = count == 1 ? "sim: " : "sim " + std::to_string(i) + ": ";
      logs[i] = [prefix](const std::string& line) { std::cerr << prefix << line << '\n'; };
    }
  }

  std::vector<ServedLine> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<ServedLine> served = OpenLine(options, i, logs[i], error);
    if (!served) {
      std::cerr << "gpsupload-sim: " << error << '\n';
      return kSetupFailed;
    }
    lines.push_back(std::move(*served));
  }
  for (const ServedLine& served : lines) std::cout << served.line->PortName() << '\n';
  std::cout << std::flush;

#ifndef _WIN32
  if (options.pace) {
    // The default 50 us timer slack would lengthen every paced byte's wait.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  }
#endif

  // The summaries wait for a slow reader on a thread of their own: a full
  // pipe must not hold up the receivers.
  QueuedOutput summaries(std::cout);
  const auto started = std::chrono::duration_cast<Micros>(MonotonicNow());
  std::vector<std::unique_ptr<Receiver>> receivers;
  std::vector<std::unique_ptr<Runner>> runners;
  std::vector<Runner*> serving;
  receivers.reserve(count);
  runners.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    receivers.push_back(std::make_unique<Receiver>(options.receiver, started, logs[i]));
    RunnerOptions runner_options;
    runner_options.pace = options.pace;
    if (!options.out_path.empty()) runner_options.out_path = Numbered(options.out_path, i, count);
    if (count > 1) runner_options.summary_prefix = lines[i].line->PortName() + ": ";
    runners.push_back(
        std::make_unique<Runner>(*lines[i].line, *receivers[i], runner_options, summaries.Stream(), logs[i]));
    serving.push_back(runners.back().get());
  }

  ServeOptions serve_options;
  serve_options.timeout = timeout;
  serve_options.stop_handle = stop.Handle();
  if (stop.Handle() == kNoHandle) serve_options.stop_requested = &StopSignal::Requested;
  ServeReceivers(serving, *loop, serve_options, [&logs](std::size_t index, const std::string& line) {
    if (logs[index]) logs[index](line);
  });

  bool all_verified = true;
  for (const auto& runner : runners) all_verified = all_verified && runner->Result() && runner->Result()->verified;
  return all_verified ? 0 : 1;
}
