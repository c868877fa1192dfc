/*
 * Runs one upload per port side by side and turns their results into one exit status. Each port
 * gets a member that owns its device, trace, settings and report; the members are built first,
 * then handed to one UploadFleet, while their reports share a console thread and an optional log
 * thread. Teardown has a fixed order: the fleet ends, the devices go, the traces are closed, the
 * results are read, the log is drained and closed, and only then do the last console lines go out.
 */
#include "cli/fleet_run.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/await_uploads.h"
#include "cli/exit_status.h"
#include "cli/report/fleet_board.h"
#include "cli/report/fleet_report.h"
#include "cli/report/fleet_summary.h"
#include "cli/output/json_line.h"
#include "cli/output/json_output.h"
#include "cli/output/output_files.h"
#include "cli/output/output_thread.h"
#include "cli/platform.h"
#include "cli/port_trace_names.h"
#include "cli/report/report_listeners.h"
#include "cli/output/terminal_output.h"
#include "cli/upload_choices.h"
#include "serial/runtime/system_clock.h"
#include "serial/system_serial_device.h"
#include "serial/tracing_serial_device.h"
#include "upload/recording_feedback.h"
#include "upload/settings_model.h"
#include "upload/upload_fleet.h"

namespace {

// One upload of several: everything of its own.
struct FleetMember {
  std::string port;
  std::string trace_name;
  // Declared before `device`, which is built on it: members are destroyed in reverse order, so the
  // wrapper goes first.
  std::unique_ptr<SerialDevice> line;
  // Stays null without a trace; with "-" several members hold the same standard error.
  std::FILE* trace = nullptr;
  std::unique_ptr<TracingSerialDevice> device;
  RecordingFeedback feedback;
  SettingsModel settings;
  std::unique_ptr<UploadState> state;
  std::unique_ptr<FleetReport> report;
};

bool SearchesAll(const CliOptions& options) { return options.port == "all"; }

// A search of all ports counts as several even when just one port is listed, so its trace gets a
// per-port name and its summary is still printed.
bool Several(const CliOptions& options, const std::vector<std::string>& ports) {
  return ports.size() > 1 || SearchesAll(options);
}

// Closes every trace once (several uploads may share standard error) and
// tells each that could not be written. True when all were.
bool FinishTraces(const std::vector<std::unique_ptr<FleetMember>>& members) {
  // One failure doesn't end the loop: the remaining files must still be closed and checked.
  bool written = true;
  std::vector<std::FILE*> finished;
  for (const auto& member : members) {
    if (member->trace == nullptr || std::find(finished.begin(), finished.end(), member->trace) != finished.end()) {
      continue;
    }
    finished.push_back(member->trace);
    if (!FinishOutputFile(member->trace, member->trace_name, "trace")) written = false;
  }
  return written;
}

}  // namespace

bool IsFleetRun(const CliOptions& options) {
  return options.json || SearchesAll(options) || !options.port_names.empty();
}

// Named ports win over `options.port`. For "all", an empty `port_list` gives no ports at all.
std::vector<std::string> FleetPorts(const CliOptions& options, const std::vector<std::string>& port_list) {
  if (!options.port_names.empty()) return options.port_names;
  if (SearchesAll(options)) return port_list;
  return {options.port};
}

// The result has one entry per port, since RunFleet pairs names and ports by index: "-" with three
// ports gives "-" three times.
std::vector<std::string> FleetTraceNames(const CliOptions& options, const std::vector<std::string>& ports) {
  if (options.trace == "-" || (!options.trace.empty() && !Several(options, ports))) {
    return std::vector<std::string>(ports.size(), options.trace);
  }
  if (options.trace.empty()) return std::vector<std::string>(ports.size());
  return PortTraceNames(options.trace, ports);
}

int RunFleet(const CliOptions& options, const std::vector<std::string>& port_list, std::FILE* log,
             Interrupts& interrupts) {
  const bool search_all = SearchesAll(options);
  const std::vector<std::string> ports = FleetPorts(options, port_list);
  const std::vector<std::string> trace_names = FleetTraceNames(options, ports);
  const bool several = Several(options, ports);

  // Made before `members`, so it outlives the devices that are given it.
  SystemClock clock;
  std::vector<std::unique_ptr<FleetMember>> members;
  std::FILE* shared_trace = nullptr;  // "-": standard error, opened once
  for (size_t i = 0; i < ports.size(); ++i) {
    auto member = std::make_unique<FleetMember>();
    member->port = ports[i];
    member->trace_name = trace_names[i];
    if (member->trace_name == "-") {
      // The result can be ignored: for "-" OpenOutputFile just hands out standard error and
      // returns true.
      if (shared_trace == nullptr) OpenOutputFile("-", "trace", shared_trace);  // standard error
      member->trace = shared_trace;
    } else if (!OpenOutputFile(member->trace_name, "trace", member->trace)) {
      for (auto& m : members) CloseOutputFile(m->trace);
      CloseOutputFile(log);
      return exit_status::kUsage;
    }
    member->line = MakePortDevice();
    // Several traces on one stream: each line says whose it is.
    const std::string mark = several && member->trace_name == "-" ? member->port : "";
    member->device = std::make_unique<TracingSerialDevice>(*member->line, clock, member->trace, mark);
    member->state = std::make_unique<UploadState>(*member->device);
    member->state->RepairMode = options.repair;
    ChooseSettings(member->settings, options, port_list, member->port);
    members.push_back(std::move(member));
  }

  // The board is redrawn by moving the cursor up over its own rows, so trace lines on the same
  // terminal would throw the count off.
  const bool trace_on_terminal = options.trace == "-" && IsTerminal(stderr);
  // JSON wins over everything else. With standard output piped, plain lines are used; with "-" as
  // the trace but standard error sent to a file, the board stays.
  const FleetReport::Form form = options.json ? FleetReport::Form::Json
                                 : IsTerminal(stdout) && !trace_on_terminal ? FleetReport::Form::Board
                                                                            : FleetReport::Form::Lines;
  JsonOutput json_sink(stdout);
  TerminalOutput line_sink(stdout, false);
  BoardOutput board_sink(stdout);
  // The casts give the branches one common type. The sinks are declared before the output thread
  // because its destructor still writes to the chosen one.
  ConsoleSink& sink = form == FleetReport::Form::Json    ? static_cast<ConsoleSink&>(json_sink)
                      : form == FleetReport::Form::Board ? static_cast<ConsoleSink&>(board_sink)
                                                         : static_cast<ConsoleSink&>(line_sink);
  OutputThread console_thread(sink);
  LogOutput log_output(log);
  std::optional<FleetBoard> board;
  if (form == FleetReport::Form::Board) board.emplace(ports);

  std::vector<UploadFleet::Upload> uploads;
  // `row` is both the member's index and its row on the board, so the board must be made from the
  // same `ports` in the same order.
  for (size_t row = 0; row < members.size(); ++row) {
    FleetMember& member = *members[row];
    FleetReport::Options report_options;
    report_options.form = form;
    report_options.verbosity = VerbosityOf(options);
    report_options.port_named = !search_all && member.port != "auto";
    report_options.kind_name = KindName(options.kind);
    // FleetPorts can pass on "auto" as if it were a port; the report gets an empty name instead.
    report_options.port = member.port == "auto" ? "" : member.port;
    member.report = std::make_unique<FleetReport>(console_thread, log_output.Thread(),
                                                  board ? &*board : nullptr, row, report_options);
    FleetReport& report = *member.report;
    SendFeedbackTo(member.feedback, report);
    uploads.push_back({*member.state, clock, member.feedback, member.settings});
  }

  bool interrupted = false;
  std::string image_refusal;
  {
    // The inner scope destroys the fleet before the devices it works on are reset below.
    UploadFleet fleet(uploads);
    if (!fleet.Start()) image_refusal = fleet.ImageRefusal();
    // Every receiver gets its end frame; a second Ctrl-C waits for them.
    if (image_refusal.empty()) {
      interrupted = AwaitUploads(
          interrupts, [&](std::chrono::milliseconds timeout) { return fleet.WaitIdle(timeout); },
          [&] { fleet.Stop(); });
    }
  }
  if (!image_refusal.empty()) {
    // Emptied since the check of the options: refused as that check refuses
    // it, before any port was touched.
    std::cerr << "gpsupload-cli: " << image_refusal << '\n';
    for (auto& member : members) {
      // The device goes before its trace file, because it still writes its close there.
      member->device.reset();
      CloseOutputFile(member->trace);  // standard error stays open
    }
    CloseOutputFile(log);
    return exit_status::kUsage;
  }

  // The devices trace their close on destruction: they go before their files.
  for (auto& member : members) member->device.reset();
  // Done before the exit status is settled, as a lost trace can change it.
  const bool traces_written = FinishTraces(members);

  std::vector<FleetReport::Result> results;
  for (auto& member : members) results.push_back(member->report->Outcome());
  const int uploads_exit = FleetExitStatus(results, search_all, interrupted);
  int exit_code = uploads_exit;
  // FinishOutput ends the process on an interrupt, so a Ctrl-C left over from stopping the uploads
  // would cut off the summary.
  interrupts.ForgetWaiting();
  FinishOutput(console_thread, log_output.thread, interrupts, uploads_exit, [&] {
    // The last line for a program carries the status the run ends with, a
    // log that could not be written included.
    const bool log_written = FinishOutputFile(log, options.log, "log");
    // With uploads at 0, a lost trace or log gives 9; a status of 8 stays 8.
    exit_code = ExitStatusWithOutput(uploads_exit, traces_written && log_written);
    if (form == FleetReport::Form::Json) {
      console_thread.PostFinalLine(JsonLine().Add("event", "finished").Add("exit", exit_code).Text());
    } else if (several) {
      // An empty text takes the board away; otherwise it would be drawn again below each summary
      // line.
      if (form == FleetReport::Form::Board) console_thread.PostLive(ConsoleSink::Live::Bar, "");
      for (const std::string& line : SummaryTable(results, search_all)) console_thread.PostFinalLine(line);
    }
  });
  // The callback sets this on another thread, which FinishOutput joins before it returns.
  return exit_code;
}
