/*
 * Turns the command line into checked `CliOptions`, or into a message and exit code. `Parser`
 * binds CLI11 options to its own members; `ParseCommandLine` runs it, then applies the rules that
 * span several options or need the project's port, rate and file checks. The first broken rule
 * ends the work with the usage code. The port texts are checked before they are copied into `port`
 * and `port_names`, and later checks read `port`. The options reach the result only when every
 * check has passed.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>

#include "cli/exit_status.h"
#include "cli/platform.h"
#include "domain/device_control.h"
#include "domain/image_file.h"
#include "domain/map_kinds.h"
#include "serial/line_rates.h"
#include "serial/network/network_port_name.h"
#include "upload/port_checks.h"

namespace {

// The words --kind takes, in the table's order.
std::vector<std::string> KindWords() {
  // The words come from `kMapKindTable`, so a kind added there is accepted by --kind without a
  // change here.
  std::vector<std::string> words;
  for (const MapKindRow& kind : kMapKindTable) words.push_back(kind.word);
  return words;
}

constexpr const char* kExitCodes =
    "Exit status:\n"
    "  0    transmitted, and the receiver answered the final frame\n"
    "  2    bad usage or input (an output file that is the image, one port named twice,\n"
    "       the terminal as a port); nothing was sent\n"
    "  3    no receiver answered on any port and rate tried\n"
    "  4    the receiver did not enter upload mode\n"
    "  5    a frame went unanswered; the transfer stopped\n"
    "  6    the image file could not be opened or read, or changed during the upload\n"
    "  7    everything was sent, but the receiver did not confirm the final frame\n"
    "  8    several uploads (--port given twice or more, or --port all), and at least one\n"
    "       did not transmit; the summary says which\n"
    "  9    every upload transmitted, but the --log or --trace file could not be written\n"
    "  130  terminated by Ctrl-C, SIGTERM or a hang-up (the end-of-transfer frame was sent)\n";

// CLI11 keeps references to the variables bound in the constructor, so these members must outlive
// every use of `app`, and the defaults they hold here are what remains when an option is not
// given.
struct Parser {
  CLI::App app{"Uploads a map image to a handheld GPS receiver over a serial line.", "gpsupload-cli"};
  CliOptions options;
  // Held apart from `options` because they need splitting and checking first; `ParseCommandLine`
  // copies their contents over.
  std::string ports_text;
  std::vector<std::string> port_texts{"auto"};
  bool version = false;

  Parser() {
    // The same command line means the same on every system: "/x" is a file
    // name, never an option, on Windows too.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("gpsupload-cli ") + GPSUPLOAD_VERSION);
    app.add_option("FILE", options.file, "the map image file to upload")->type_name("FILE");
    // One name per --port, so that the image file after it is never taken
    // for a port.
    app.add_option("--port", port_texts,
                   PortOptionHelp() + "; given more than once, one upload to each named port at "
                   "once; all: every listed port searched at once, every receiver found gets the "
                   "image")
        ->type_name("NAME|auto|all")
        ->allow_extra_args(false)
        ->default_str("auto");
    app.add_option("--rate", options.rate, "NMEA rate in bit/s, or auto to try every listed rate")
        ->type_name("BAUD|auto")
        ->capture_default_str();
    app.add_option("--kind", options.kind, "the kind of map: detail, primary or secondary basemap")
        ->check(CLI::IsMember(KindWords()))
        ->type_name("KIND")
        ->capture_default_str();
    app.add_flag("--legacy", options.legacy,
                 "the primary basemap goes to an older receiver that wants the size frame and byte "
                 "addresses");
    app.add_flag("--repair", options.repair,
                 "the receiver was put into upload mode by hand; needs --port NAME");
    app.add_flag("--yes,-y", options.yes, "accept the basemap warnings without asking");
    app.add_option("--ports", ports_text, "comma-separated port list used instead of the default one")
        ->type_name("LIST");
    app.add_flag("--list-ports", options.list_ports, "list the ports that a search would try, and exit");
    app.add_flag("--quiet,-q", options.quiet,
                 "print only the final status line, and the ports that could not be opened with "
                 "the reason");
    app.add_flag("--verbose,-v", options.verbose,
                 "print the whole debug log: every step, and the receiver's reply to every frame; "
                 "with --list-ports, each port's kernel device, /dev/serial/by-id name and adapter "
                 "latency timer too");
    app.add_option("--log", options.log,
                   "write the whole debug log to FILE, whatever the verbosity (for fault reports)")
        ->type_name("FILE");
    app.add_flag("--json", options.json,
                 "one JSON object per line on standard output instead of the text (see the "
                 "README)");
    app.add_option("--trace", options.trace,
                   "write every byte crossing the line, in hex with time and speed, to FILE (- for "
                   "standard error); with several ports each has its own FILE.PORT, or on standard "
                   "error each line starts with its port")
        ->type_name("FILE");
    app.footer(kExitCodes);
  }
};

std::string Error(const std::string& text) { return "gpsupload-cli: " + text; }

// A rate the line can run at, in plain decimal: the log names the rate as
// given, so neither an unsupported rate (the line would stay at its old
// speed), a two-digit shorthand nor leading zeros may pass.
bool IsRate(const std::string& text) {
  // `rate` is empty when the text does not parse, and the short-circuit keeps it from being
  // dereferenced then.
  const std::optional<uint32_t> rate = ParsePlainRate(text);
  return rate && LineRateSupported(*rate);
}

// A name that starts like a network port but cannot be one is refused here
// rather than looked up as a device.
bool IsMalformedNetworkPort(const std::string& name) {
  // The first test keeps ordinary device names out, so they are never refused for not parsing as a
  // network port.
  return IsNetworkPortName(name) && !ParseNetworkPortName(name);
}

std::string MalformedNetworkPort(const std::string& option, const std::string& name) {
  return option + " " + name + ": a network port is " + kNetworkPortForms +
         " (an IPv6 address in brackets, a port from 1 to 65535)";
}

}  // namespace

CliParse ParseCommandLine(int argc, const char* const* argv) {
  CliParse parse;
  Parser parser;
  try {
    // CLI11 signals help, version and errors by throwing. Its help and version exceptions derive
    // from `ParseError`, so their handlers must come first or both would end as usage errors.
    parser.app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    parse.result = CliParse::Result::Exit;
    parse.message = parser.app.help();
    return parse;
  } catch (const CLI::CallForVersion& version) {
    parse.result = CliParse::Result::Exit;
    parse.message = version.what();
    return parse;
  } catch (const CLI::ParseError& error) {
    parse.result = CliParse::Result::Exit;
    parse.exit_code = exit_status::kUsage;
    parse.message = Error(error.what()) + " (see --help)";
    return parse;
  }

  CliOptions& options = parser.options;
  // Captures `parse` by reference and returns a copy, so each check below can end the function in
  // one statement. `parse.options` is still at its defaults then.
  const auto fail = [&](const std::string& text) {
    parse.result = CliParse::Result::Exit;
    parse.exit_code = exit_status::kUsage;
    parse.message = Error(text);
    return parse;
  };

  // Counting the option tells an absent --ports from an empty one: absent leaves `options.ports`
  // unset, which means the default list, while an empty list is refused below.
  if (parser.app.count("--ports") > 0) {
    std::vector<std::string> ports;
    std::stringstream stream(parser.ports_text);
    std::string item;
    while (std::getline(stream, item, ',')) {
      // "COM1, COM2" names COM2, not " COM2".
      const size_t first = item.find_first_not_of(" \t");
      // Blank items are dropped, so "COM1,,COM2" gives two ports and " , " gives none.
      if (first == std::string::npos) continue;
      // For " COM2" the first character kept is at 1 and the last at 4, so the length is 4 - 1 + 1
      // = 4.
      ports.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
    }
    if (ports.empty()) return fail("--ports needs at least one port name");
    for (const std::string& port : ports) {
      if (IsMalformedNetworkPort(port)) return fail(MalformedNetworkPort("--ports", port));
    }
    if (ports.size() > kMostListedPorts) {
      return fail("--ports takes at most " + std::to_string(kMostListedPorts) + " ports");
    }
    options.ports = ports;
  }
  const std::vector<std::string>& port_texts = parser.port_texts;
  for (size_t i = 0; i < port_texts.size(); ++i) {
    const std::string& name = port_texts[i];
    // Both words mean a search, so they only make sense as the single entry; a lone "auto", the
    // default included, passes.
    if (port_texts.size() > 1 && (name == "auto" || name == "all")) {
      return fail("--port " + name + " stands alone: it cannot be given with other ports");
    }
    // Looks only at the names before this one, so a name never matches itself: for COM1, COM2,
    // COM1 the third is refused. The comparison is by exact text.
    if (std::find(port_texts.begin(), port_texts.begin() + static_cast<long>(i), name) !=
        port_texts.begin() + static_cast<long>(i)) {
      return fail("--port " + name + " is given twice: one upload at a time goes to a port");
    }
    if (IsMalformedNetworkPort(name)) return fail(MalformedNetworkPort("--port", name));
  }
  options.port = port_texts.front();
  // Stays empty for a single port, so a non-empty `port_names` means at least two uploads.
  if (port_texts.size() > 1) options.port_names = port_texts;
  if (options.rate != "auto" && !IsRate(options.rate)) {
    return fail("--rate must be a rate in bit/s that the line supports (such as 4800 or 9600), "
                "or auto, not '" + options.rate + "'");
  }
  if (options.port.empty()) return fail("--port needs a port name or auto");
  if (options.repair && options.port == "all") {
    return fail("--repair needs the ports named with --port: there is no search in upload mode");
  }
  if (options.repair && options.port == "auto") {
    return fail("--repair needs the port named with --port: there is no search in upload mode");
  }
  // Refused before any port is touched: the search would send its queries
  // at rates the far line never takes. The repair path searches nothing,
  // and a listing only names the ports.
  if (!options.repair && !options.list_ports) {
    const bool search = options.port == "auto" || options.port == "all";
    // With a search and no --ports the list is empty, so the default ports are not examined here.
    // A named port is checked itself, and --ports then plays no part.
    const std::vector<std::string> searched =
        !search ? port_texts : options.ports.value_or(std::vector<std::string>{});
    const std::string refusal = RawSocketRefusal(searched);
    if (!refusal.empty()) return fail(refusal);
  }
  if (options.quiet && options.verbose) return fail("--quiet and --verbose exclude each other");
  // A null row is tested for before `setting` is read, so a word without a table row refuses
  // --legacy and is not dereferenced.
  if (const MapKindRow* kind = MapKindOfWord(options.kind);
      options.legacy && (kind == nullptr || kind->setting != Option::PrimaryBasemap)) {
    return fail("--legacy applies to the primary basemap only (--kind primary)");
  }
  // A listing needs no image, so a missing or unusable FILE is not an error with --list-ports and
  // `file_size` stays 0.
  if (!options.list_ports) {
    if (options.file.empty()) return fail("no image file given (see --help)");
    const std::string problem = ImageFileProblem(options.file, options.file_size);
    if (!problem.empty()) return fail(problem);
  }
  // `options` refers into the local `parser`, so it is copied out before that goes.
  parse.options = options;
  return parse;
}
