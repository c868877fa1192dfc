/*
 * Examines port names before an upload opens them. Each check returns a message about the first
 * port that fails, or an empty string when none does.
 */
#include "upload/port_checks.h"

#include <optional>

#include "serial/network/network_port_name.h"
#include "serial/ports/file_identity.h"

std::string RawSocketRefusal(const std::vector<std::string>& ports) {
  for (const std::string& port : ports) {
    if (!IsRawSocketPortName(port)) continue;
    return port +
           " is a raw TCP port without line control: the search for the receiver and the switch "
           "to 115200 baud would never reach its far line. Use an rfc2217:// port for a whole "
           "upload, or the repair path with the receiver already in upload mode and the server's "
           "line at 115200 baud.";
  }
  return {};
}

std::string TerminalPortRefusal(const std::vector<std::string>& ports, const std::string& option) {
  for (const std::string& port : ports) {
    if (IsControllingTerminal(port)) {
      return option + " " + port + " is the terminal this program runs on, not a receiver's port";
    }
  }
  return {};
}

std::string SameDevicePortRefusal(const std::vector<std::string>& ports, const std::string& option) {
  std::vector<std::optional<FileIdentity>> identities;
  // One entry per port, in the same order, so that an index serves both lists.
  for (const std::string& port : ports) identities.push_back(IdentityOfPort(port));
  for (size_t i = 0; i < ports.size(); ++i) {
    // Comparing only with earlier ports takes each pair once: if the third port is the first one
    // again, it is found at i = 2, j = 0.
    for (size_t j = 0; j < i; ++j) {
      // Both identities must be known, since two empty optionals would compare equal and make
      // unrelated ports look like one device.
      if (identities[i] && identities[j] && *identities[i] == *identities[j]) {
        return option + " " + ports[i] + " is the same device as " + ports[j] +
               ": one upload at a time goes to a port";
      }
    }
  }
  return {};
}

std::string PortRefusal(const std::vector<std::string>& ports, const std::string& option) {
  if (std::string refusal = TerminalPortRefusal(ports, option); !refusal.empty()) return refusal;
  return SameDevicePortRefusal(ports, option);
}
