#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/interrupts.h"

// The uploads of one command line run, to one port or several: each has its
// own line, trace, settings and report; they start together, the main thread
// waits for them (an interrupt stops them all, each with its end frame), and
// the run ends with one sequence and one exit status. One upload is told in
// plain lines with the bar in place; several in lines or a board with a
// summary table; --json as JSON lines, one port or many.

// The run's ports: those named (--port twice or more), every port of
// `port_list` for --port all, otherwise the one port given or "auto" for the
// search.
std::vector<std::string> RunPorts(const CliOptions& options, const std::vector<std::string>& port_list);

// The trace file of each of `ports`, in their order: the --trace file itself
// for one port or "-", each port's own file beside it for several; empty
// names without --trace.
std::vector<std::string> RunTraceNames(const CliOptions& options, const std::vector<std::string>& ports);

// Runs the uploads to their end (or their stop by `interrupts`), writing the
// log to `log` (options.log) when given. Returns the exit status, with the
// log and the traces closed and any that could not be written told.
int RunUploads(const CliOptions& options, const std::vector<std::string>& port_list, std::FILE* log,
               Interrupts& interrupts);
