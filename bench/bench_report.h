#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli_memory.h"
#include "result_table.h"
#include "stop_latency.h"
#include "upload_measurement.h"

namespace bench {

// The sections of the table: each turns measurements into figures, sets
// them against their goals, and says why a figure could not be measured.

// The host's CPU and wall time per frame with a receiver that answers at once.
void AddHostCost(ResultTable& table, const UploadMeasurement& unpaced);
// Throughput against the line's stop-and-wait limit, and the CPU share, of
// the fastest of `runs`.
void AddPacedLine(ResultTable& table, const std::vector<UploadMeasurement>& runs);
// How many write calls a data frame took, in a run whose port was watched
// (time_host_turns).
void AddWritesPerFrame(ResultTable& table, const UploadMeasurement& watched);
// Peak memory over a small and a large upload, and the growth between them.
void AddPeakMemory(ResultTable& table, const UploadMeasurement& small, const UploadMeasurement& large);
// The heading of the stop latencies.
void AddStopSection(ResultTable& table, int runs);
// One stop point's latencies: min / median / max of the valid trials.
void AddStopLatency(ResultTable& table, const std::string& label, const std::vector<StopTrial>& trials);

// Two runs of the command line of one kind, a short one and a long one,
// labelled for the table: the peaks and the growth between them.
struct CliComparison {
  std::string short_label;   // "erase flood of 2 s"
  std::string long_label;
  std::string growth_label;  // "growth for 10 times the flood"
  CliRun short_run;
  CliRun long_run;
};
// The heading of the command line's peak memory.
void AddCliMemorySection(ResultTable& table);
// One comparison: both peaks and the growth against its goal.
void AddCliPeakGrowth(ResultTable& table, const CliComparison& comparison);
// Ctrl-C in an erase flood: how fast the command line ended and how.
void AddInterrupt(ResultTable& table, const InterruptTrial& trial);

// "64 KiB", "16 MiB".
std::string SizeText(uint64_t bytes);

}  // namespace bench
