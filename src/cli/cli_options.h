#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the command line asks for, checked before any port is touched.
struct CliOptions {
  std::string file;
  std::string port = "auto";       // "auto", "all" or a port name; the first one when several
  std::vector<std::string> port_names;  // every --port NAME, when there are two or more
  bool json = false;               // JSON lines on standard output instead of the text
  std::string rate = "auto";       // "auto" or a rate in bit/s
  std::string kind = "detail";     // detail, primary, secondary
  bool legacy = false;             // the older family: size frame and byte addresses
  bool repair = false;             // the receiver was put into upload mode by hand
  bool yes = false;                // accept the basemap warnings
  std::optional<std::vector<std::string>> ports;  // replaces the default port list
  bool list_ports = false;
  bool quiet = false;
  bool verbose = false;            // the whole debug log on standard output
  std::string log;                 // the whole debug log to this file, empty: none
  std::string trace;               // file, "-" for standard error, empty: none
  uint64_t file_size = 0;          // of `file`, as checked
};

struct CliParse {
  enum class Result { Run, Exit };
  Result result = Result::Run;
  int exit_code = 0;      // when Exit: 0 for --help/--version, the usage code otherwise
  std::string message;    // what to print (help text, version, or the one-line error)
  CliOptions options;
};

// Parses and checks the arguments: an unknown option or kind, a rate the
// line cannot run at, --repair without a named port, a malformed network
// port name, a search or an upload through a raw socket:// port (only
// --repair can use one), a missing or unreadable file, a directory, a file
// too large to send. Touches no port.
CliParse ParseCommandLine(int argc, const char* const* argv);

