#pragma once

#include <string>
#include <vector>

#include "cli/report/fleet_report.h"

// The exit status of several uploads: 0 when every upload transmitted, the
// interrupt's status when it stopped one of them (an interrupt after every
// upload had ended changes nothing, as for one upload), otherwise "some
// failed". With
// `search_all` a port with no receiver behind it is no failure, and no
// receiver on any port is the status of a search that found none.
int FleetExitStatus(const std::vector<FleetReport::Result>& results, bool search_all, bool interrupted);

// The table after the uploads: port, the receiver's answer, the outcome,
// bytes and time, one row each. With `search_all` the ports where no
// receiver answered are left out.
std::vector<std::string> SummaryTable(const std::vector<FleetReport::Result>& results, bool search_all);
