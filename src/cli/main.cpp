// gpsupload-cli: the upload engine and worker behind a command line.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "cli/output_thread.h"
#include "cli/port_listing.h"
#include "cli/terminal_output.h"
#include "serial/port_names.h"
#include "serial/posix_serial_device.h"
#include "serial/system_clock.h"
#include "serial/tracing_serial_device.h"
#include "upload/recording_feedback.h"
#include "upload/settings_model.h"
#include "upload/upload_control.h"

namespace {

std::vector<std::string> PortList(const CliOptions& options) {
  if (options.ports) return *options.ports;
  std::vector<std::string> ports = SettingsModel::DefaultPorts();
  for (const std::string& device : DevicesNotListed(ListSerialDevices(), ports)) ports.push_back(device);
  if (ports.size() > 255) ports.resize(255);  // the search counts ports in 8 bits
  return ports;
}

// Selects `text` in the list, adding it first when the list lacks it.
void SelectOrAdd(SettingsModel& settings, ListControl list, const std::string& text) {
  if (settings.Select(list, text)) return;
  auto items = settings.Items(list);
  items.push_back(text);
  settings.SetItems(list, items);
  settings.Select(list, text);
}

// The basemap warnings: asked on a terminal, refused without one.
bool Confirm(const CliOptions& options, const std::string& question) {
  if (options.yes) return true;
  if (!isatty(STDIN_FILENO)) {
    std::cerr << "gpsupload-cli: " << question
              << "\ngpsupload-cli: no terminal to answer on; pass --yes to accept\n";
    return false;
  }
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes";
}

std::string OpenHint(const SerialDevice& device, bool port_named) {
  const std::string reason = device.LastOpenError();
  switch (device.LastOpenFailure()) {
    case OpenFailure::PermissionDenied:
      return "  hint: " + reason +
             ": your user needs the 'dialout' group (sudo usermod -aG dialout $USER, then log in "
             "again)";
    case OpenFailure::Busy:
      return "  hint: " + reason +
             ": another program holds the port (ModemManager and brltty often grab USB serial "
             "adapters)";
    case OpenFailure::NotASerialPort:
      return "  hint: " + reason + ": not a serial port";
    case OpenFailure::NotFound:
      return port_named ? "  hint: no such device" : "";
    case OpenFailure::Other:
      return reason.empty() ? "" : "  hint: " + reason;
    case OpenFailure::None:
      break;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const CliParse parse = ParseCommandLine(argc, argv);
  if (parse.result == CliParse::Result::Exit) {
    (parse.exit_code == 0 ? std::cout : std::cerr) << parse.message << '\n';
    return parse.exit_code;
  }
  const CliOptions& options = parse.options;

  SettingsModel settings;
  settings.SetItems(ListControl::ComboBox1, PortList(options));
  if (options.list_ports) {
    WritePortListing(std::cout,
                     DescribePorts(settings.Items(ListControl::ComboBox1), PortIdentityReader()),
                     {.terminal = isatty(STDOUT_FILENO) != 0, .verbose = options.verbose});
    return 0;
  }

  const bool port_named = options.port != "auto";
  if (port_named) SelectOrAdd(settings, ListControl::ComboBox1, options.port);
  settings.SetChecked(CheckControl::CheckBox1, !port_named);
  if (options.rate != "auto") SelectOrAdd(settings, ListControl::ComboBox2, options.rate);
  settings.SetChecked(CheckControl::CheckBox2, options.rate == "auto");
  settings.SetChecked(CheckControl::CheckBox3, options.kind == "detail");
  settings.SetChecked(CheckControl::CheckBox4, options.kind == "primary");
  settings.SetChecked(CheckControl::CheckBox5, options.kind == "secondary");
  settings.SetChecked(CheckControl::RadioButton1, options.legacy);
  settings.SetFileName(options.file);

  std::FILE* trace = nullptr;
  if (options.trace == "-") {
    trace = stderr;
  } else if (!options.trace.empty()) {
    trace = std::fopen(options.trace.c_str(), "we");
    if (trace == nullptr) {
      std::perror(("gpsupload-cli: cannot write the trace to " + options.trace).c_str());
      return exit_status::kUsage;
    }
  }

  const bool refused =
      (options.kind == "secondary" &&
       !Confirm(options, "secondary BASEMAP will be loaded, continue?")) ||
      (options.kind == "primary" &&
       !Confirm(options,
                "primary BASEMAP will be loaded, be sure you have appropriate basemap image (in "
                "case to restore) CONTINUE?"));
  if (refused) {
    std::cerr << "gpsupload-cli: not sent\n";
    if (trace != nullptr && trace != stderr) std::fclose(trace);
    return exit_status::kUsage;
  }

  // Output that nobody reads any more (a pager quit, `| head`) must not kill
  // an upload halfway: the receiver would be left without its end frame.
  signal(SIGPIPE, SIG_IGN);

  // Ctrl-C, SIGTERM and a hang-up of the terminal act as Terminate; they are
  // taken here, on this thread, which is the only one that starts and stops
  // uploads. Blocked before any other thread starts, so that none of them
  // receives them instead.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  SystemClock clock;
  PosixSerialDevice posix_device;
  TracingSerialDevice device(posix_device, clock, trace);
  RecordingFeedback feedback;
  UploadState state(device);
  state.RepairMode = options.repair;

  TerminalOutput::Options output_options;
  // A trace on the same terminal would run through the bar: plain lines then.
  const bool trace_on_terminal = trace == stderr && isatty(STDERR_FILENO) != 0;
  output_options.terminal = isatty(STDOUT_FILENO) != 0 && !trace_on_terminal;
  output_options.quiet = options.quiet;
  output_options.image_size = options.file_size;
  TerminalOutput output(stdout, output_options, [&] { return device.BytesWrittenAtUploadRate(); });
  OutputThread output_thread;
  feedback.SetListener([&](RecordingFeedback::Event event, const std::string& text, int value) {
    output_thread.Post([&output, event, text, value] { output.OnEvent(event, text, value); });
    if (event == RecordingFeedback::Event::LogLine && text.starts_with("Cannot open port ")) {
      // The reason is read now, on the worker, while it belongs to this port.
      const std::string hint = OpenHint(device, port_named);
      if (hint.empty()) return;
      // Quiet output keeps the errors that have a reason: the port and why.
      if (options.quiet) output_thread.Post([&output, text] { output.Note(text); });
      output_thread.Post([&output, hint] { output.Note(hint); });
    }
  });

  int exit_code = 0;
  {
    UploadControl control(state, clock, feedback, settings);
    control.StartUpload();
    const pthread_t main_thread = pthread_self();
    std::thread watcher([&] {
      while (!control.WaitIdle(std::chrono::hours(1))) {
      }
      pthread_kill(main_thread, SIGUSR1);
    });
    int received = 0;
    sigwait(&signals, &received);
    if (received != SIGUSR1) {
      // A second Ctrl-C stays blocked until the end frame is out.
      control.StopUpload();
    }
    watcher.join();
    // The receiver has what it needs; a second Ctrl-C may now end a program
    // that is still writing to an output nobody reads.
    // One pressed while the end frame went out has done its job already.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    const timespec no_wait{};
    while (sigtimedwait(&interrupt, nullptr, &no_wait) == SIGINT) {
    }
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    output_thread.Post([&output] { output.Finish(); });
    output_thread.Finish();
    exit_code = ExitStatusFor(state.LastOutcome);
  }
  std::printf("status: %s\n", feedback.Status().c_str());
  if (trace != nullptr && trace != stderr) std::fclose(trace);
  return exit_code;
}
