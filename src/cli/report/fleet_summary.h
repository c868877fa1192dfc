#pragma once

#include <string>
#include <vector>

#include "cli/report/fleet_report.h"

// The table after the uploads: port, the receiver's answer, the outcome,
// bytes and time, one row each. With `search_all` the ports where no
// receiver answered are left out.
std::vector<std::string> SummaryTable(const std::vector<FleetReport::Result>& results, bool search_all);
