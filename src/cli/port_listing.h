#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "serial/ports/port_identity.h"

// One line of `--list-ports`: the name the search uses and what is behind it.
struct ListedPort {
  std::string name;
  PortIdentity identity;
};

// The ports of a port list with what sysfs says of each; a device that went
// away while it was being read is left out.
std::vector<ListedPort> DescribePorts(const std::vector<std::string>& names,
                                      const PortIdentityReader& reader);

struct ListingStyle {
  // For a person: columns aligned with blanks under a heading. Otherwise,
  // for scripts: the fields of a line separated by tabs, no heading, an
  // empty field for what is not known.
  bool terminal = false;
  // Adds the kernel device and the /dev/serial/by-id name.
  bool verbose = false;
};

// Writes one port a line: name, description, VID:PID, serial number, then
// with `verbose` the device and by-id name.
void WritePortListing(std::ostream& out, const std::vector<ListedPort>& ports, ListingStyle style);
