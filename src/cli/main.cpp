// gpsupload-cli: the upload engine and worker behind a command line.

#include <cstdio>
#include <iostream>

#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "cli/interrupts.h"
#include "cli/output/output_files.h"
#include "cli/platform.h"
#include "cli/port_listing.h"
#include "cli/run_refusals.h"
#include "cli/upload_run.h"
#include "cli/upload_choices.h"
#include "serial/runtime/standard_streams.h"
#include "upload/port_checks.h"
#include "upload/settings_model.h"
#include "upload/shared_texts.h"

namespace {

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

// Why the run cannot go as asked, checked before any file is written and
// any port opens; empty when it can.
std::string RunRefusal(const CliOptions& options, const std::vector<std::string>& port_list) {
  // The ports the user named: a search of the default list leaves out
  // nothing on a guess.
  std::string refusal;
  if (!options.port_names.empty()) {
    refusal = PortRefusal(options.port_names, "--port");
  } else if (options.port != "auto" && options.port != "all") {
    refusal = PortRefusal({options.port}, "--port");
  }
  if (refusal.empty() && options.ports) {
    // --port all uploads to every listed port at once, so one device
    // listed twice would get two uploads; a search tries them in turn.
    refusal = options.port == "all" ? PortRefusal(*options.ports, "--ports")
                                    : TerminalPortRefusal(*options.ports, "--ports");
  }
  if (!refusal.empty()) return refusal;

  std::vector<OutputFile> outputs;
  if (!options.log.empty()) outputs.push_back({"log", options.log});
  for (const std::string& name : RunTraceNames(options, RunPorts(options, port_list))) {
    if (!name.empty()) outputs.push_back({"trace", name});
  }
  // Every port the run may open: those of a search and those named.
  std::vector<std::string> ports = port_list;
  ports.insert(ports.end(), options.port_names.begin(), options.port_names.end());
  if (options.port != "auto" && options.port != "all") ports.push_back(options.port);
  return OutputFileRefusal(options.file, outputs, ports);
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing to say it on when this fails: the standard streams are gone.
  if (!HoldStandardStreams()) return exit_status::kUsage;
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
  const std::vector<std::string> port_list = settings.Items(ChoiceList::Ports);
  if (options.list_ports) {
    WritePortListing(std::cout,
                     DescribePorts(settings.Items(ChoiceList::Ports), PortIdentityReader()),
                     {.terminal = IsTerminal(stdout), .verbose = options.verbose});
    return 0;
  }

  if (const std::string refusal = RunRefusal(options, port_list); !refusal.empty()) {
    std::cerr << "gpsupload-cli: " << refusal << '\n';
    return exit_status::kUsage;
  }

  std::FILE* log = nullptr;
  if (!OpenOutputFile(options.log, "log", log)) return exit_status::kUsage;

  const bool refused =
      (options.kind == "secondary" &&
       !Confirm(options, kSecondaryBasemapQuestion)) ||
      (options.kind == "primary" &&
       !Confirm(options, std::string(kPrimaryBasemapWarning[0]) + " " + kPrimaryBasemapWarning[1] + " " +
                             kPrimaryBasemapWarning[2]));
  if (refused) {
    std::cerr << "gpsupload-cli: not sent\n";
    CloseOutputFile(log);
    return exit_status::kUsage;
  }

  // Ctrl-C and its kin act as Terminate; taken before any other thread starts.
  Interrupts interrupts;
  return RunUploads(options, port_list, log, interrupts);
}
