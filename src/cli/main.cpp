// gpsupload-cli: the upload engine and worker behind a command line.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <cstdlib>
#include <optional>
#include <thread>

#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "cli/fleet_board.h"
#include "cli/fleet_report.h"
#include "cli/fleet_summary.h"
#include "cli/json_line.h"
#include "cli/json_output.h"
#include "cli/interrupts.h"
#include "cli/output_thread.h"
#include "cli/platform.h"
#include "cli/port_listing.h"
#include "cli/terminal_output.h"
#include "cli/upload_report.h"
#include "serial/ports/port_names.h"
#include "serial/runtime/system_clock.h"
#include "serial/system_serial_device.h"
#include "serial/tracing_serial_device.h"
#include "upload/port_checks.h"
#include "upload/recording_feedback.h"
#include "upload/settings_model.h"
#include "upload/shared_texts.h"
#include "upload/upload_control.h"
#include "upload/upload_fleet.h"

namespace {

std::vector<std::string> PortList(const CliOptions& options) {
  if (options.ports) return *options.ports;
  std::vector<std::string> ports = SettingsModel::DefaultPorts();
  for (const std::string& device : DevicesNotListed(ListSerialDevices(), ports)) ports.push_back(device);
  CapPortList(ports);
  return ports;
}

// Selects `text` in the list, adding it first when the list lacks it.
void SelectOrAdd(SettingsModel& settings, ChoiceList list, const std::string& text) {
  if (settings.Select(list, text)) return;
  auto items = settings.Items(list);
  items.push_back(text);
  settings.SetItems(list, items);
  settings.Select(list, text);
}

// The basemap warnings: asked on a terminal, refused without one.
bool Confirm(const CliOptions& options, const std::string& question) {
  if (options.yes) return true;
  if (!IsTerminal(stdin)) {
    std::cerr << "gpsupload-cli: " << question
              << "\ngpsupload-cli: no terminal to answer on; pass --yes to accept\n";
    return false;
  }
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes";
}

std::string KindName(const std::string& kind) {
  if (kind == "primary") return "primary basemap";
  if (kind == "secondary") return "secondary basemap";
  return "detailed map";
}

// Opens a file for the trace or the log: standard error for "-". Null, with
// the reason printed, when it cannot be written.
bool OpenOutputFile(const std::string& name, const char* what, std::FILE*& file) {
  if (name.empty()) return true;
  if (name == "-") {
    file = stderr;
    return true;
  }
  file = OpenForWriting(name);
  if (file != nullptr) return true;
  std::perror(("gpsupload-cli: cannot write the " + std::string(what) + " to " + name).c_str());
  return false;
}

void CloseOutputFile(std::FILE* file) {
  if (file != nullptr && file != stderr) std::fclose(file);
}

// Closes a trace or log file that the upload has written, and says so
// (naming the file) when any of it could not be written: a full disk must
// not leave the user with a log that silently stops.
bool FinishOutputFile(std::FILE* file, const std::string& name, const char* what) {
  if (file == nullptr) return true;
  // A write that failed during the run leaves the stream's error mark; its
  // reason is known only when the last flush or the close fails too.
  bool failed = std::ferror(file) != 0;
  int error_number = 0;
  if (std::fflush(file) != 0) {
    failed = true;
    error_number = errno;
  }
  if (file != stderr && std::fclose(file) != 0) {
    failed = true;
    if (error_number == 0) error_number = errno;
  }
  if (!failed) return true;
  std::fprintf(stderr, "gpsupload-cli: the %s could not be written to %s%s%s\n", what, name.c_str(),
               error_number != 0 ? ": " : "", error_number != 0 ? std::strerror(error_number) : "");
  return false;
}

// Writes out what still waits for the console and the log. The output may
// be stalled (a pipe nobody reads, a paused terminal): it finishes on a
// thread of its own, and a Ctrl-C meanwhile ends the program at once, with
// the upload's own status.
void FinishOutput(OutputThread& console_thread, std::optional<OutputThread>& log_thread,
                  Interrupts& interrupts, int exit_code) {
  std::thread finisher([&] {
    console_thread.Finish();
    if (log_thread) log_thread->Finish();
    interrupts.Post(Interrupts::Event::OutputOut);
  });
  Interrupts::Event event;
  do {
    event = interrupts.Wait();
  } while (event == Interrupts::Event::UploadOver);
  if (event != Interrupts::Event::OutputOut) std::_Exit(exit_code);
  finisher.join();
}

// The choices of one upload: `port` named, or "auto" for the search.
void ChooseSettings(SettingsModel& settings, const CliOptions& options,
                    const std::vector<std::string>& port_list, const std::string& port) {
  settings.SetItems(ChoiceList::Ports, port_list);
  const bool port_named = port != "auto";
  if (port_named) SelectOrAdd(settings, ChoiceList::Ports, port);
  settings.SetOn(Option::SearchEveryPort, !port_named);
  if (options.rate != "auto") SelectOrAdd(settings, ChoiceList::Rates, options.rate);
  settings.SetOn(Option::SearchEveryRate, options.rate == "auto");
  settings.SetOn(Option::DetailedMap, options.kind == "detail");
  settings.SetOn(Option::PrimaryBasemap, options.kind == "primary");
  settings.SetOn(Option::SecondaryBasemap, options.kind == "secondary");
  settings.SetOn(Option::LegacyReceiver, options.legacy);
  settings.SetImageFile(options.file);
}

// Each port's own trace beside the named one: "trace.txt" becomes
// "trace.txt.ttyUSB0" (the port's last name part, anything but letters,
// digits, '-' and '.' as '_').
std::string PortTraceName(const std::string& trace, const std::string& port) {
  std::string label = port.substr(port.find_last_of('/') == std::string::npos ? 0 : port.find_last_of('/') + 1);
  if (label.empty()) label = port;
  for (char& c : label) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  }
  return trace + "." + label;
}

UploadReport::Verbosity VerbosityOf(const CliOptions& options) {
  return options.quiet     ? UploadReport::Verbosity::Quiet
         : options.verbose ? UploadReport::Verbosity::Verbose
                           : UploadReport::Verbosity::Normal;
}

// One upload of several: everything of its own.
struct FleetMember {
  std::string port;
  std::unique_ptr<SerialDevice> line;
  std::FILE* trace = nullptr;
  std::unique_ptr<TracingSerialDevice> device;
  RecordingFeedback feedback;
  SettingsModel settings;
  std::unique_ptr<UploadState> state;
  std::unique_ptr<FleetReport> report;
};

// Several uploads at once (--port twice or more, --port all), or one upload
// told as JSON lines.
int RunFleet(const CliOptions& options, const std::vector<std::string>& port_list, std::FILE* log,
             Interrupts& interrupts) {
  const bool search_all = options.port == "all";
  std::vector<std::string> ports = !options.port_names.empty() ? options.port_names
                                   : search_all                ? port_list
                                                               : std::vector<std::string>{options.port};
  const bool several = ports.size() > 1 || search_all;

  SystemClock clock;
  std::vector<std::unique_ptr<FleetMember>> members;
  for (const std::string& port : ports) {
    auto member = std::make_unique<FleetMember>();
    member->port = port;
    if (options.trace == "-" || (!options.trace.empty() && !several)) {
      if (!OpenOutputFile(options.trace, "trace", member->trace)) return exit_status::kUsage;
    } else if (!options.trace.empty() &&
               !OpenOutputFile(PortTraceName(options.trace, port), "trace", member->trace)) {
      for (auto& m : members) CloseOutputFile(m->trace);
      return exit_status::kUsage;
    }
    member->line = MakePortDevice();
    member->device = std::make_unique<TracingSerialDevice>(*member->line, clock, member->trace);
    member->state = std::make_unique<UploadState>(*member->device);
    member->state->RepairMode = options.repair;
    ChooseSettings(member->settings, options, port_list, port);
    members.push_back(std::move(member));
  }

  const bool trace_on_terminal = options.trace == "-" && IsTerminal(stderr);
  const FleetReport::Form form = options.json ? FleetReport::Form::Json
                                 : IsTerminal(stdout) && !trace_on_terminal ? FleetReport::Form::Board
                                                                            : FleetReport::Form::Lines;
  JsonOutput json_sink(stdout);
  TerminalOutput line_sink(stdout, false);
  BoardOutput board_sink(stdout);
  ConsoleSink& sink = form == FleetReport::Form::Json    ? static_cast<ConsoleSink&>(json_sink)
                      : form == FleetReport::Form::Board ? static_cast<ConsoleSink&>(board_sink)
                                                         : static_cast<ConsoleSink&>(line_sink);
  OutputThread console_thread(sink);
  std::optional<TerminalOutput> log_output;
  std::optional<OutputThread> log_thread;
  if (log != nullptr) {
    log_output.emplace(log, false);
    log_thread.emplace(*log_output);
  }
  std::optional<FleetBoard> board;
  if (form == FleetReport::Form::Board) board.emplace(ports);

  std::vector<UploadFleet::Upload> uploads;
  for (size_t row = 0; row < members.size(); ++row) {
    FleetMember& member = *members[row];
    FleetReport::Options report_options;
    report_options.form = form;
    report_options.verbosity = VerbosityOf(options);
    report_options.port_named = !search_all && member.port != "auto";
    report_options.kind_name = KindName(options.kind);
    report_options.port = member.port == "auto" ? "" : member.port;
    member.report = std::make_unique<FleetReport>(console_thread, log_thread ? &*log_thread : nullptr,
                                                  board ? &*board : nullptr, row, report_options);
    FleetReport& report = *member.report;
    member.feedback.SetListener([&report](RecordingFeedback::Event change, const std::string& text, int value) {
      report.OnLogChange(change, text, value);
    });
    member.feedback.SetEventListener([&report](const UploadEvent& event) { report.OnEvent(event); });
    uploads.push_back({*member.state, clock, member.feedback, member.settings});
  }

  bool interrupted = false;
  {
    UploadFleet fleet(uploads);
    fleet.Start();
    std::thread watcher([&] {
      while (!fleet.WaitIdle(std::chrono::hours(1))) {
      }
      interrupts.Post(Interrupts::Event::UploadOver);
    });
    if (interrupts.Wait() == Interrupts::Event::Interrupt) {
      // Every receiver gets its end frame; a second Ctrl-C waits for them.
      interrupted = true;
      fleet.Stop();
    }
    watcher.join();
  }

  std::vector<FleetReport::Result> results;
  for (auto& member : members) results.push_back(member->report->Outcome());
  const int exit_code = FleetExitStatus(results, search_all, interrupted);
  interrupts.ForgetWaiting();
  if (form == FleetReport::Form::Json) {
    console_thread.PostFinalLine(JsonLine().Add("event", "finished").Add("exit", exit_code).Text());
  } else if (several) {
    if (form == FleetReport::Form::Board) console_thread.PostLive(ConsoleSink::Live::Bar, "");
    for (const std::string& line : SummaryTable(results, search_all)) console_thread.PostFinalLine(line);
  }
  FinishOutput(console_thread, log_thread, interrupts, exit_code);
  for (auto& member : members) CloseOutputFile(member->trace);
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareConsole();
  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  std::vector<const char*> argument_texts;
  for (const std::string& argument : arguments) argument_texts.push_back(argument.c_str());
  const CliParse parse =
      ParseCommandLine(static_cast<int>(argument_texts.size()), argument_texts.data());
  if (parse.result == CliParse::Result::Exit) {
    (parse.exit_code == 0 ? std::cout : std::cerr) << parse.message << '\n';
    return parse.exit_code;
  }
  const CliOptions& options = parse.options;

  SettingsModel settings;
  settings.SetItems(ChoiceList::Ports, PortList(options));
  if (options.list_ports) {
    WritePortListing(std::cout,
                     DescribePorts(settings.Items(ChoiceList::Ports), PortIdentityReader()),
                     {.terminal = IsTerminal(stdout), .verbose = options.verbose});
    return 0;
  }

  const bool fleet = options.json || options.port == "all" || !options.port_names.empty();
  const bool port_named = options.port != "auto";
  if (!fleet) ChooseSettings(settings, options, settings.Items(ChoiceList::Ports), options.port);

  std::FILE* trace = nullptr;
  std::FILE* log = nullptr;
  if ((!fleet && !OpenOutputFile(options.trace, "trace", trace)) || !OpenOutputFile(options.log, "log", log)) {
    CloseOutputFile(trace);
    return exit_status::kUsage;
  }

  const bool refused =
      (options.kind == "secondary" &&
       !Confirm(options, kSecondaryBasemapQuestion)) ||
      (options.kind == "primary" &&
       !Confirm(options, std::string(kPrimaryBasemapWarning[0]) + " " + kPrimaryBasemapWarning[1] + " " +
                             kPrimaryBasemapWarning[2]));
  if (refused) {
    std::cerr << "gpsupload-cli: not sent\n";
    CloseOutputFile(trace);
    CloseOutputFile(log);
    return exit_status::kUsage;
  }

  // Ctrl-C and its kin act as Terminate; taken before any other thread starts.
  Interrupts interrupts;
  if (fleet) {
    const int exit_code = RunFleet(options, settings.Items(ChoiceList::Ports), log, interrupts);
    CloseOutputFile(log);
    return exit_code;
  }

  SystemClock clock;
  const std::unique_ptr<SerialDevice> port = MakePortDevice();
  TracingSerialDevice device(*port, clock, trace);
  RecordingFeedback feedback;
  UploadState state(device);
  state.RepairMode = options.repair;

  // A trace on the same terminal would run through the bar: plain lines then.
  const bool trace_on_terminal = trace == stderr && IsTerminal(stderr);
  TerminalOutput console(stdout, IsTerminal(stdout) && !trace_on_terminal);
  OutputThread console_thread(console);
  std::optional<TerminalOutput> log_output;
  std::optional<OutputThread> log_thread;
  if (log != nullptr) {
    log_output.emplace(log, false);
    log_thread.emplace(*log_output);
  }
  UploadReport::Options report_options;
  report_options.verbosity = VerbosityOf(options);
  report_options.port_named = port_named;
  report_options.kind_name = KindName(options.kind);
  UploadReport report(console_thread, log_thread ? &*log_thread : nullptr, report_options);
  feedback.SetListener([&report](RecordingFeedback::Event change, const std::string& text, int value) {
    report.OnLogChange(change, text, value);
  });
  feedback.SetEventListener([&report](const UploadEvent& event) { report.OnEvent(event); });

  {
    UploadControl control(state, clock, feedback, settings);
    control.StartUpload();
    std::thread watcher([&] {
      while (!control.WaitIdle(std::chrono::hours(1))) {
      }
      interrupts.Post(Interrupts::Event::UploadOver);
    });
    if (interrupts.Wait() == Interrupts::Event::Interrupt) {
      // A second Ctrl-C waits until the end frame is out.
      control.StopUpload();
    }
    watcher.join();
  }
  const int exit_code = ExitStatusFor(report.Outcome());

  // The receiver has what it needs. Interrupts that came while the end frame
  // went out have done their job; the upload's end was told.
  interrupts.ForgetWaiting();
  // What went wrong in plain words, then the status line, which stays the
  // last line for scripts.
  if (const std::string advice = FailureAdvice(report.Outcome()); !advice.empty()) {
    console_thread.PostFinalLine(advice);
  }
  console_thread.PostFinalLine("status: " + feedback.Status());
  FinishOutput(console_thread, log_thread, interrupts, exit_code);
  const bool trace_written = FinishOutputFile(trace, options.trace, "trace");
  const bool log_written = FinishOutputFile(log, options.log, "log");
  // The upload's own failure says more; a good upload with a lost record
  // still is not a clean run.
  if (exit_code == exit_status::kTransmitted && !(trace_written && log_written)) {
    return exit_status::kOutputNotWritten;
  }
  return exit_code;
}
