#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/interrupts.h"

// Several uploads at once (--port twice or more, --port all), or one upload
// told as JSON lines.

// Whether the options ask for such a run.
bool IsFleetRun(const CliOptions& options);

// Its ports: those named, every port of `port_list` for --port all, or the
// one port (or "auto") of a JSON run.
std::vector<std::string> FleetPorts(const CliOptions& options, const std::vector<std::string>& port_list);

// The trace file of each of `ports`, in their order: the --trace file itself
// for one port or "-", each port's own file beside it for several; empty
// names without --trace.
std::vector<std::string> FleetTraceNames(const CliOptions& options, const std::vector<std::string>& ports);

// Runs the uploads to their end (or their stop by `interrupts`), writing the
// log to `log` (options.log) when given. Returns the exit status, with the
// log and the traces closed and any that could not be written told.
int RunFleet(const CliOptions& options, const std::vector<std::string>& port_list, std::FILE* log,
             Interrupts& interrupts);
