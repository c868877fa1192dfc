/*
 * Measures gpsupload-cli from outside by reading its JSON lines and stamping them with the time
 * the bench read them. MeasureFleet runs many paced receivers in one simulator process;
 * MeasureSearch starts one simulator per port. In both the simulators come first, since the cli's
 * arguments need their device paths; then the lines are read until the output ends or the time is
 * up, and the cli's exit is awaited. The first failure noticed is the one kept, and a failed
 * result may still hold some figures.
 */
#include "fleet_uploads.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <map>
#include <memory>

#include "cli_process.h"
#include "engine_upload.h"
#include "simulator_process.h"
#include "upload_measurement.h"

namespace bench {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Paced at 115200 baud a 192 KiB image takes some 17 s; on a shared machine
// with 64 receivers, much longer.
constexpr std::chrono::seconds kFleetTimeout{240};
constexpr std::chrono::seconds kSearchTimeout{60};

// The text of `"name":"..."` in one of the cli's JSON lines; empty when the
// line has no such field. The bench's ports and event names hold no escapes.
std::string Field(const std::string& line, const std::string& name) {
  // The key takes in the colon and the opening quote, so a number under the same name does not
  // match. In {"event":"finished"} the key starts at 1 and is 9 characters long, so the value runs
  // from 10 up to the quote at 18.
  const std::string key = "\"" + name + "\":\"";
  const size_t start = line.find(key);
  if (start == std::string::npos) return {};
  const size_t from = start + key.size();
  const size_t end = line.find('"', from);
  return end == std::string::npos ? std::string() : line.substr(from, end - from);
}

// A missing field and a real 0 both come back as 0. strtoull stops at the first character that is
// not a digit, such as the comma after the number.
uint64_t NumberField(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t start = line.find(key);
  if (start == std::string::npos) return 0;
  return std::strtoull(line.c_str() + start + key.size(), nullptr, 10);
}

// What the bench saw of one port's upload.
struct PortTimes {
  // The states it reached, as their JSON lines told (none may be missing).
  std::vector<std::string> states;
  std::optional<SteadyClock::time_point> upload_mode;
  // Overwritten at each acknowledgement, so once the output has ended it holds the time of the
  // last one read.
  std::optional<SteadyClock::time_point> last_reply;
  uint64_t frames = 0;
  std::string exit;
};

}  // namespace

double FleetRun::LowestShare() const {
  // An empty list counts as 0, since min_element would return an end iterator that must not be
  // read.
  return line_shares.empty() ? 0 : *std::min_element(line_shares.begin(), line_shares.end());
}

FleetRun MeasureFleet(const CliPrograms& programs, const std::string& image, int receivers) {
  FleetRun result;
  result.receivers = receivers;
  std::error_code size_error;
  result.image_size = std::filesystem::file_size(image, size_error);
  if (size_error) {
    result.failure = "cannot read " + image;
    return result;
  }
  // One simulator process serves them all, each receiver on a pseudo-terminal
  // of its own: a thousand processes would measure the machine's scheduler.
  std::string error;
  const std::unique_ptr<SimulatorProcess> simulator = SimulatorProcess::Start(
      programs.simulator,
      {"--receivers", std::to_string(receivers), "--rate", kNmeaRate, "--pace", "--timeout",
       std::to_string(kFleetTimeout.count())},
      error, static_cast<size_t>(receivers));
  if (!simulator) {
    result.failure = "simulator: " + error;
    return result;
  }
  std::vector<std::string> arguments;
  for (const std::string& port : simulator->DevicePaths()) arguments.insert(arguments.end(), {"--port", port});
  arguments.insert(arguments.end(), {"--rate", kNmeaRate, "--json", image});

  // Taken before the process is started, so the cli's launch is part of the time measured.
  const auto started = SteadyClock::now();
  const std::unique_ptr<CliProcess> cli =
      CliProcess::Start(programs.cli, arguments, CliProcess::Output::UnreadPipe, error);
  if (!cli) {
    result.failure = error;
    return result;
  }
  std::map<std::string, PortTimes> ports;
  int failed_uploads = 0;
  std::string first_failed;  // its upload_ended line
  std::string line;
  auto simulator_read = started;
  // The deadline is one fixed moment for the whole loop, not a time-out that starts again with
  // each line.
  while (cli->ReadLine(started + kFleetTimeout, line)) {
    const auto at = SteadyClock::now();
    // The simulator's output is collected from this same loop, at most once every 20 ms, so that
    // it takes little time from reading the cli's lines, whose arrival is what is being timed.
    if (at - simulator_read >= std::chrono::milliseconds(20)) {
      simulator->TakeOutput();
      simulator_read = at;
    }
    const std::string event = Field(line, "event");
    PortTimes& port = ports[Field(line, "port")];
    if (event == "lines_left_out") result.lines_left_out += NumberField(line, "count");
    // Every other event counts as a state, so an unexpected one also makes the comparison with the
    // expected list fail below.
    if (event != "block_acknowledged" && event != "lines_left_out" && event != "finished") {
      port.states.push_back(event);
    }
    if (event == "upload_mode_entered") {
      port.upload_mode = at;
    } else if (event == "block_acknowledged") {
      port.last_reply = at;
      // Taken from the line's own index, which starts at zero, and not by counting lines: the cli
      // may leave progress lines out, and a count would then come out too low.
      port.frames = NumberField(line, "index") + 1;
    } else if (event == "upload_ended") {
      port.exit = std::to_string(NumberField(line, "exit"));
      if (NumberField(line, "exit") != 0) {
        ++failed_uploads;
        if (first_failed.empty()) first_failed = line;
      }
    }
  }
  // The output may have ended a little before the process does. After 10 s more it is killed,
  // which leaves exited false and is reported as a failure below.
  const CliProcess::Ending ending = cli->WaitForExit(std::chrono::seconds(10));
  result.seconds = std::chrono::duration<double>(ending.at - started).count();
  result.cpu_seconds = ending.cpu_seconds;
  result.peak_kib = ending.peak_kib;
  if (!ending.exited || ending.exit_code != 0) {
    result.failure = "gpsupload-cli exit " + std::to_string(ending.exit_code);
    if (failed_uploads > 0) {
      result.failure += ": " + std::to_string(failed_uploads) + " uploads failed, the first " + first_failed;
    }
  }
  const SimulatorProcess::Ending end = simulator->WaitForEnd(std::chrono::seconds(10));
  // A failure of the cli found above is kept, and the receivers are only blamed when there was
  // none.
  if (!end.verified && result.failure.empty()) {
    // Its line for each receiver that did not verify its image.
    std::string bad;
    for (const std::string& summary : end.summaries) {
      if (summary.find(", checksum OK") == std::string::npos && bad.empty()) bad = summary;
    }
    result.failure = "receiver: " + (bad.empty() ? end.summary : bad);
  }
  // Compared as whole lists, so each state must come exactly once and in this order.
  const std::vector<std::string> states{"receiver_found", "upload_mode_entered", "transfer_started",
                                        "upload_ended"};
  for (const std::string& device : simulator->DevicePaths()) {
    // A device that never appeared in the output gets an empty entry here, which then fails the
    // comparison with "none".
    const PortTimes& port = ports[device];
    if (port.states != states && result.failure.empty()) {
      std::string seen;
      for (const std::string& state : port.states) seen += " " + state;
      result.failure = device + ": states in the JSON lines:" + (seen.empty() ? " none" : seen);
    }
    if (!port.upload_mode || !port.last_reply) {
      if (result.failure.empty()) result.failure = device + ": no transfer seen";
      // No share is stored for this device, so a failed run can hold fewer shares than it has
      // receivers.
      continue;
    }
    UploadMeasurement span;
    // The trailer goes over the line as well as the file's bytes, so both count towards the rate.
    span.bytes_sent = result.image_size + kTrailerBytes;
    span.frames = port.frames;
    span.transfer_seconds = std::chrono::duration<double>(*port.last_reply - *port.upload_mode).count();
    result.line_shares.push_back(span.LineShare());
  }
  return result;
}

SearchRun MeasureSearch(const CliPrograms& programs, const std::string& image, const std::string& port,
                        int silent) {
  SearchRun result;
  std::vector<std::unique_ptr<SimulatorProcess>> simulators;
  std::string port_list;
  // Starts one simulator more than the silent count: the last one answers. With silent at 0 it is
  // the only one.
  for (int i = 0; i <= silent; ++i) {
    std::vector<std::string> simulator_arguments = {"--rate", kNmeaRate, "--timeout",
                                                    std::to_string(kSearchTimeout.count())};
    if (i < silent) simulator_arguments.push_back("--silent");
    std::string error;
    simulators.push_back(SimulatorProcess::Start(programs.simulator, simulator_arguments, error));
    if (!simulators.back()) {
      result.failure = "simulator: " + error;
      return result;
    }
    if (!port_list.empty()) port_list += ",";
    // Paths are joined by commas in the order of starting, so the port that answers stands last in
    // the list and a search in that order meets the silent ones first.
    port_list += simulators.back()->DevicePath();
  }
  std::string error;
  const auto started = SteadyClock::now();
  const std::unique_ptr<CliProcess> cli = CliProcess::Start(
      programs.cli, {"--ports", port_list, "--port", port, "--rate", kNmeaRate, "--json", image},
      CliProcess::Output::UnreadPipe, error);
  if (!cli) {
    result.failure = error;
    return result;
  }
  std::string line;
  bool found = false;
  while (cli->ReadLine(started + kSearchTimeout, line)) {
    // Only the first such line sets the time. Reading goes on to the end of the output, because
    // the upload still has to finish for exit_seconds.
    if (!found && Field(line, "event") == "receiver_found") {
      found = true;
      result.seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
      // The time stands, but a receiver reported at another port makes the run a failure.
      if (Field(line, "port") != simulators.back()->DevicePath()) {
        result.failure = "found a receiver at " + Field(line, "port");
      }
    }
  }
  const CliProcess::Ending ending = cli->WaitForExit(std::chrono::seconds(10));
  result.exit_seconds = std::chrono::duration<double>(ending.at - started).count();
  if (!found && result.failure.empty()) result.failure = "no receiver_found line";
  if ((!ending.exited || ending.exit_code != 0) && result.failure.empty()) {
    result.failure = "gpsupload-cli exit " + std::to_string(ending.exit_code);
  }
  return result;
}

}  // namespace bench
