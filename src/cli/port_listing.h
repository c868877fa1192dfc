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
  // Adds the kernel device, the /dev/serial/by-id name and the adapter's
  // latency timer.
  bool verbose = false;
};

// Writes one port a line: name, description, VID:PID, serial number, then
// with `verbose` the device, by-id name and latency timer ("16 ms"). On a
// terminal, with `verbose`, a note under the table for each adapter whose
// timer costs the upload time (LatencyTimerNote).
void WritePortListing(std::ostream& out, const std::vector<ListedPort>& ports, ListingStyle style);

// What an adapter's latency timer costs an upload, and how to set it: each
// reply to a frame may wait that long in the adapter. Empty when the timer
// is at most a few ms.
std::string LatencyTimerNote(const std::string& port, unsigned timer_ms);
