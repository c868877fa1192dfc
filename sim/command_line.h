#pragma once

#include <optional>
#include <string>
#include <variant>

#include "listen_address.h"
#include "receiver_options.h"

namespace gpsupload::sim {

struct SimulatorOptions {
  ReceiverOptions receiver;
  std::string link_path;  // symbolic link to the device, if wanted (a prefix with several)
  std::string out_path;   // where the received image goes (a prefix with several)
  std::optional<ListenAddress> listen;  // a network port instead of a pseudo-terminal
  bool raw = false;                     // raw TCP instead of RFC 2217
  unsigned receivers = 1;
  bool pace = false;
  std::optional<double> timeout_seconds;
  bool log = false;
  std::string replay_path;  // play the receiver's side of this host trace instead
};

// The options of a command line, or the exit status when the program should stop at
// once (after --help, or on a wrong argument; what is due has been printed).
std::variant<SimulatorOptions, int> ParseCommandLine(int argc, const char* const* argv);

}  // namespace gpsupload::sim
