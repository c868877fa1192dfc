#include "upload/port_checks.h"

#include "serial/network/network_port_name.h"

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

void CapPortList(std::vector<std::string>& ports) {
  if (ports.size() > kMostListedPorts) ports.resize(kMostListedPorts);
}
