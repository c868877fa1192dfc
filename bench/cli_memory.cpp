/*
 * Runs gpsupload-cli as a child against a receiver simulator and measures it from outside in three
 * situations: a long erase flood, an output pipe nobody reads, and a SIGINT in mid-flood. Each
 * measurement starts the simulator first, because the cli's arguments need its device path, then
 * the cli, and then waits for both ends. Problems are returned as text in `failure`, and the first
 * one found is kept. The handles are local, so an early return also ends a cli that is still
 * running, through CliProcess's destructor.
 */
#include "cli_memory.h"

#include <signal.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "engine_upload.h"
#include "simulator_process.h"

namespace bench {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using SteadyClock = std::chrono::steady_clock;

// Beyond the flood: the search, the handshake's pause and the transfer.
constexpr seconds kRunMargin{60};
// Bounds each wait that should be short: the receiver's end, reading out the pipe, and the cli's
// exit once nothing holds it up.
constexpr milliseconds kEndTimeout{10'000};
// The cli's worker is done a moment after the receiver has the end frame.
constexpr milliseconds kAfterEndFrame{300};
// When the interrupt trial reads how fast the cli reads, and signals it: by
// then the search and the handshake (about 1.3 s) are long over.
constexpr seconds kInterruptFloodStart{4};
constexpr seconds kInterruptRateSpan{1};

std::vector<std::string> PortArguments(const SimulatorProcess& simulator) {
  return {"--port", simulator.DevicePath(), "--rate", kNmeaRate};
}

// The two times go out in different units: a flood of 2 s with a timeout of 62 s becomes
// --erase-ms 2000 and --timeout 62.
std::vector<std::string> FloodSimulatorArguments(seconds flood, seconds timeout) {
  return {"--rate",     kNmeaRate, "--legacy", "--erase-ms", std::to_string(flood.count() * 1000),
          "--erase-flood", "--timeout", std::to_string(timeout.count())};
}

// Leaves out the image; the callers append it last, after any options of their own.
std::vector<std::string> FloodCliArguments(const SimulatorProcess& simulator) {
  std::vector<std::string> arguments = PortArguments(simulator);
  arguments.insert(arguments.end(), {"--kind", "primary", "--legacy", "--yes"});
  return arguments;
}

// The end of a run: the cli's exit and the receiver's verdict.
void Finish(CliProcess& cli, SimulatorProcess& simulator, SteadyClock::time_point started,
            milliseconds timeout, CliRun& run) {
  // The cli is waited for first and the receiver gets its own, separate limit afterwards, so a
  // slow cli doesn't use up the receiver's time.
  const CliProcess::Ending ending = cli.WaitForExit(timeout);
  run.seconds = std::chrono::duration<double>(ending.at - started).count();
  run.cpu_seconds = ending.cpu_seconds;
  // A peak the caller has already read is kept; 0 stands for none.
  if (run.peak_kib == 0) run.peak_kib = ending.peak_kib;
  const SimulatorProcess::Ending received = simulator.WaitForEnd(kEndTimeout);
  // The order matters: a cli that had to be killed has the exit code -1, so it is tested first and
  // isn't reported as "exited -1". Next comes the cli's own status, then the receiver's verdict,
  // and a missing peak last.
  if (!ending.exited) {
    run.failure = "gpsupload-cli did not end by itself";
  } else if (ending.exit_code != 0) {
    run.failure = "gpsupload-cli exited " + std::to_string(ending.exit_code);
  } else if (!received.verified) {
    run.failure = "the receiver did not verify the image: " + received.summary;
  } else if (run.peak_kib == 0) {
    run.failure = "the system told no peak memory of gpsupload-cli";
  }
}

}  // namespace

CliRun MeasureEraseFlood(const CliPrograms& programs, const std::string& image, seconds flood,
                         const std::string& log_file) {
  CliRun run;
  std::string error;
  const std::unique_ptr<SimulatorProcess> simulator = SimulatorProcess::Start(
      programs.simulator, FloodSimulatorArguments(flood, flood + kRunMargin), error);
  if (!simulator) {
    run.failure = error;
    return run;
  }
  std::vector<std::string> arguments = FloodCliArguments(*simulator);
  if (!log_file.empty()) arguments.insert(arguments.end(), {"--verbose", "--log", log_file});
  arguments.push_back(image);
  // Taken before the spawn, so the run's seconds include starting the process.
  const auto started = SteadyClock::now();
  const std::unique_ptr<CliProcess> cli =
      CliProcess::Start(programs.cli, arguments, CliProcess::Output::Discarded, error);
  if (!cli) {
    run.failure = error;
    return run;
  }
  Finish(*cli, *simulator, started, flood + kRunMargin, run);
  return run;
}

// Doesn't use Finish, because the order is the reverse: the receiver ends first, while the cli is
// still held up by its full pipe.
CliRun MeasureStalledOutput(const CliPrograms& programs, const std::string& image) {
  CliRun run;
  std::string error;
  const std::unique_ptr<SimulatorProcess> simulator = SimulatorProcess::Start(
      programs.simulator, {"--rate", kNmeaRate, "--timeout", std::to_string(kRunMargin.count())},
      error);
  if (!simulator) {
    run.failure = error;
    return run;
  }
  std::vector<std::string> arguments = PortArguments(*simulator);
  arguments.insert(arguments.end(), {"--verbose", image});
  const auto started = SteadyClock::now();
  const std::unique_ptr<CliProcess> cli =
      CliProcess::Start(programs.cli, arguments, CliProcess::Output::UnreadPipe, error);
  if (!cli) {
    run.failure = error;
    return run;
  }
  // The receiver ends once it has the end frame; the cli then still waits
  // for its output to go.
  const SimulatorProcess::Ending received = simulator->WaitForEnd(kRunMargin);
  std::this_thread::sleep_for(kAfterEndFrame);
  // Has to be read while the process is alive and before the pipe is drained: that is when the
  // waiting output is at its largest.
  run.peak_kib = cli->PeakResidentKiB();
  // 0 means there was no process left to read, so the cli had got rid of all its output and the
  // run says nothing about a stalled pipe.
  if (run.peak_kib == 0) {
    run.failure = "gpsupload-cli had ended before its output was read: the pipe did not stall it";
    return run;
  }
  // Comes before WaitForExit: the cli can't exit until its output has gone, and waiting first
  // would run into the timeout.
  run.output_bytes = cli->DrainOutput(kEndTimeout);
  const CliProcess::Ending ending = cli->WaitForExit(kEndTimeout);
  run.seconds = std::chrono::duration<double>(ending.at - started).count();
  run.cpu_seconds = ending.cpu_seconds;
  if (!ending.exited) {
    run.failure = "gpsupload-cli did not end once its output was read";
  } else if (ending.exit_code != 0) {
    run.failure = "gpsupload-cli exited " + std::to_string(ending.exit_code);
  } else if (!received.verified) {
    run.failure = "the receiver did not verify the image: " + received.summary;
  }
  return run;
}

InterruptTrial MeasureInterruptInFlood(const CliPrograms& programs, const std::string& image,
                                       const std::string& received_file) {
  InterruptTrial trial;
  std::error_code ignored;
  // A file left by an earlier run would be taken for this run's end frame, since its existence is
  // the test further down.
  std::filesystem::remove(received_file, ignored);
  // A flood that lasts well beyond the signal.
  const seconds flood = kInterruptFloodStart + kRunMargin;
  std::vector<std::string> simulator_arguments = FloodSimulatorArguments(flood, flood + kRunMargin);
  simulator_arguments.insert(simulator_arguments.end(), {"--out", received_file});
  std::string error;
  const std::unique_ptr<SimulatorProcess> simulator =
      SimulatorProcess::Start(programs.simulator, simulator_arguments, error);
  if (!simulator) {
    trial.failure = error;
    return trial;
  }
  std::vector<std::string> arguments = FloodCliArguments(*simulator);
  arguments.push_back(image);
  const std::unique_ptr<CliProcess> cli =
      CliProcess::Start(programs.cli, arguments, CliProcess::Output::Discarded, error);
  if (!cli) {
    trial.failure = error;
    return trial;
  }
  std::this_thread::sleep_for(kInterruptFloodStart);
  // Two readings of the cli's byte count about a second apart give the rate; the division uses the
  // measured span, as a sleep can last longer than asked.
  const uint64_t read_before = cli->BytesRead();
  const auto rate_from = SteadyClock::now();
  std::this_thread::sleep_for(kInterruptRateSpan);
  trial.bytes_read = cli->BytesRead();
  // Taken just before the signal, so the time also covers its delivery.
  const auto signalled = SteadyClock::now();
  cli->Signal(SIGINT);
  const CliProcess::Ending ending = cli->WaitForExit(kEndTimeout);
  trial.milliseconds = std::chrono::duration<double, std::milli>(ending.at - signalled).count();
  trial.exit_code = ending.exit_code;
  trial.read_rate = static_cast<double>(trial.bytes_read - read_before) /
                    std::chrono::duration<double>(signalled - rate_from).count();
  // The receiver has to be done before its file is looked at, or a file still to come would count
  // as no end frame.
  simulator->WaitForEnd(kEndTimeout);
  // The receiver writes what it got only when the end frame comes.
  const auto received_size = std::filesystem::file_size(received_file, ignored);
  // file_size clears the code on success, so nothing is left in it from the remove at the start.
  trial.end_frame = !ignored;
  if (trial.end_frame) trial.received_bytes = received_size;
  // The exit status is recorded but not judged, unlike in the other two measurements.
  if (!ending.exited) {
    trial.failure = "gpsupload-cli did not end after SIGINT";
  } else if (read_before == 0 || trial.bytes_read == 0) {
    trial.failure = "gpsupload-cli had ended before SIGINT";
  }
  return trial;
}

}  // namespace bench
