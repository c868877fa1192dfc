#pragma once

#include <string>
#include <vector>

#include "ui/common/map_kinds.h"

// The port the main window selects at program start: the first of
// COM1..COM5, which its field shows. With the port search turned off and
// the list untouched, the upload goes to the port the field shows.
std::string StartPort();

// What the port list starts with, the same in both windows.
struct PortChoice {
  std::string selected;    // the listed name to select
  bool search_every_port;  // the "Auto" box
};

// The port choice at program start, once the list holds `listed`: a port
// given on the command line (--port, the last one when several) is the port
// to use, selected under the name the list holds it by, with no other port
// searched; without one, StartPort() and the search of every port.
PortChoice StartPortChoice(const std::vector<std::string>& listed, const std::vector<std::string>& given);

// The other settings a main window shows at program start, the same in both
// windows: each maps them onto its controls.
struct StartValues {
  int rate_index;          // the rate list's item selected: its first, 1200 bit/s
  bool search_every_rate;  // the rate's "Auto" box
  MapKind kind;            // the one map kind's box checked
  int progress;            // the progress bar's position ...
  int progress_range;      // ... of this many steps
};
StartValues WindowStartValues();
