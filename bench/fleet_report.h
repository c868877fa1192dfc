#pragma once

#include <vector>

#include "fleet_uploads.h"
#include "result_table.h"

namespace bench {

// Several paced receivers at once: each upload's share of its line limit,
// the cli's CPU and its memory, row by row as the number of receivers grows.
void AddFleet(ResultTable& table, const std::vector<FleetRun>& runs);

// The time to a receiver behind silent ports: --port auto against --port
// all, and with the answering port alone for the search's own cost.
void AddSilentPortSearch(ResultTable& table, int silent, const SearchRun& alone, const SearchRun& automatic,
                         const SearchRun& all);

}  // namespace bench
