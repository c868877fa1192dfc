#include "cli/upload_run.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/await_uploads.h"
#include "cli/exit_status.h"
#include "cli/output/json_line.h"
#include "cli/output/json_output.h"
#include "cli/output/output_files.h"
#include "cli/output/output_thread.h"
#include "cli/output/terminal_output.h"
#include "cli/platform.h"
#include "cli/port_trace_names.h"
#include "cli/report/fleet_board.h"
#include "cli/report/fleet_report.h"
#include "cli/report/fleet_summary.h"
#include "cli/report/upload_report.h"
#include "cli/report/upload_teller.h"
#include "cli/upload_choices.h"
#include "serial/runtime/system_clock.h"
#include "serial/system_serial_device.h"
#include "serial/tracing_serial_device.h"
#include "upload/recording_feedback.h"
#include "upload/settings_model.h"
#include "upload/upload_fleet.h"

namespace {

// One upload of the run: everything of its own.
struct RunMember {
  std::string port;
  std::string trace_name;
  std::unique_ptr<SerialDevice> line;
  std::FILE* trace = nullptr;
  std::unique_ptr<TracingSerialDevice> device;
  RecordingFeedback feedback;
  SettingsModel settings;
  std::unique_ptr<UploadState> state;
  std::unique_ptr<UploadTeller> report;
};

// How the run is told: one upload in plain lines with its bar in place, or
// several (or JSON) as FleetReport tells them.
enum class RunForm { One, Lines, Board, Json };

bool SearchesAll(const CliOptions& options) { return options.port == "all"; }

bool Several(const CliOptions& options, const std::vector<std::string>& ports) {
  return ports.size() > 1 || SearchesAll(options);
}

// Whether the console may redraw a line in place (one upload's bar, the
// board): a terminal, without a trace running through the same terminal.
bool LiveConsole(const CliOptions& options) {
  const bool trace_on_terminal = options.trace == "-" && IsTerminal(stderr);
  return IsTerminal(stdout) && !trace_on_terminal;
}

RunForm FormOf(const CliOptions& options, bool several, bool live) {
  if (options.json) return RunForm::Json;
  if (!several) return RunForm::One;
  return live ? RunForm::Board : RunForm::Lines;
}

FleetReport::Form FleetFormOf(RunForm form) {
  switch (form) {
    case RunForm::Json: return FleetReport::Form::Json;
    case RunForm::Board: return FleetReport::Form::Board;
    case RunForm::Lines:
    case RunForm::One: break;
  }
  return FleetReport::Form::Lines;
}

// Closes every trace once (several uploads may share standard error) and
// tells each that could not be written. True when all were.
bool FinishTraces(const std::vector<std::unique_ptr<RunMember>>& members) {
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

// The console of the run, in the form it is told in.
struct RunConsole {
  RunConsole(RunForm form, bool live)
      : json(stdout),
        // One upload's bar is drawn in place on a live console.
        lines(stdout, form == RunForm::One && live),
        board(stdout),
        thread(form == RunForm::Json    ? static_cast<ConsoleSink&>(json)
               : form == RunForm::Board ? static_cast<ConsoleSink&>(board)
                                        : static_cast<ConsoleSink&>(lines)) {}

  JsonOutput json;
  TerminalOutput lines;
  BoardOutput board;
  OutputThread thread;
};

}  // namespace

std::vector<std::string> RunPorts(const CliOptions& options, const std::vector<std::string>& port_list) {
  if (!options.port_names.empty()) return options.port_names;
  if (SearchesAll(options)) return port_list;
  return {options.port};
}

std::vector<std::string> RunTraceNames(const CliOptions& options, const std::vector<std::string>& ports) {
  if (options.trace == "-" || (!options.trace.empty() && !Several(options, ports))) {
    return std::vector<std::string>(ports.size(), options.trace);
  }
  if (options.trace.empty()) return std::vector<std::string>(ports.size());
  return PortTraceNames(options.trace, ports);
}

int RunUploads(const CliOptions& options, const std::vector<std::string>& port_list, std::FILE* log,
               Interrupts& interrupts) {
  const bool search_all = SearchesAll(options);
  const std::vector<std::string> ports = RunPorts(options, port_list);
  const std::vector<std::string> trace_names = RunTraceNames(options, ports);
  const bool several = Several(options, ports);
  const bool live = LiveConsole(options);
  const RunForm form = FormOf(options, several, live);

  SystemClock clock;
  std::vector<std::unique_ptr<RunMember>> members;
  std::FILE* shared_trace = nullptr;  // "-": standard error, opened once
  for (size_t i = 0; i < ports.size(); ++i) {
    auto member = std::make_unique<RunMember>();
    member->port = ports[i];
    member->trace_name = trace_names[i];
    if (member->trace_name == "-") {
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

  RunConsole console(form, live);
  LogOutput log_output(log);
  std::optional<FleetBoard> board;
  if (form == RunForm::Board) board.emplace(ports);

  std::vector<UploadFleet::Upload> uploads;
  for (size_t row = 0; row < members.size(); ++row) {
    RunMember& member = *members[row];
    // A missing port the user named gets a hint; one of a search does not.
    const bool port_named = !search_all && member.port != "auto";
    if (form == RunForm::One) {
      UploadReport::Options report_options;
      report_options.verbosity = VerbosityOf(options);
      report_options.port_named = port_named;
      report_options.kind_name = KindName(options.kind);
      member.report = std::make_unique<UploadReport>(console.thread, log_output.Thread(), report_options);
    } else {
      FleetReport::Options report_options;
      report_options.form = FleetFormOf(form);
      report_options.verbosity = VerbosityOf(options);
      report_options.port_named = port_named;
      report_options.kind_name = KindName(options.kind);
      report_options.port = member.port == "auto" ? "" : member.port;
      member.report = std::make_unique<FleetReport>(console.thread, log_output.Thread(),
                                                    board ? &*board : nullptr, row, report_options);
    }
    SendFeedbackTo(member.feedback, *member.report);
    uploads.push_back({*member.state, clock, member.feedback, member.settings});
  }

  bool interrupted = false;
  std::string image_refusal;
  {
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
      member->device.reset();
      CloseOutputFile(member->trace);  // standard error stays open
    }
    CloseOutputFile(log);
    return exit_status::kUsage;
  }

  // The devices trace their close on destruction: they go before their files.
  for (auto& member : members) member->device.reset();
  const bool traces_written = FinishTraces(members);

  std::vector<UploadResult> results;
  std::vector<UploadOutcome> outcomes;
  for (auto& member : members) {
    results.push_back(member->report->Outcome());
    outcomes.push_back(results.back().outcome);
  }
  const int uploads_exit = RunExitStatus(outcomes, search_all, interrupted);
  int exit_code = uploads_exit;
  // The receivers have what they need. Interrupts that came while the end
  // frames went out have done their job; the uploads' end was told.
  interrupts.ForgetWaiting();
  FinishOutput(console.thread, log_output.thread, interrupts, uploads_exit, [&] {
    // The last line carries the status the run ends with, a log that could
    // not be written included; for scripts it stays the last line.
    const bool log_written = FinishOutputFile(log, options.log, "log");
    exit_code = ExitStatusWithOutput(uploads_exit, traces_written && log_written);
    switch (form) {
      case RunForm::Json:
        console.thread.PostFinalLine(JsonLine().Add("event", "finished").Add("exit", exit_code).Text());
        break;
      case RunForm::One: {
        // What went wrong in plain words, then the status line.
        const UploadResult& result = results.front();
        const std::string advice = FailureAdvice(result.outcome, result.end_frame_sent);
        if (!advice.empty()) console.thread.PostFinalLine(advice);
        console.thread.PostFinalLine("status: " + result.status);
        break;
      }
      case RunForm::Board:
        console.thread.PostLive(ConsoleSink::Live::Bar, "");
        [[fallthrough]];
      case RunForm::Lines:
        for (const std::string& line : SummaryTable(results, search_all)) console.thread.PostFinalLine(line);
        break;
    }
  });
  return exit_code;
}
