#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// Peak memory over a small and a large upload, and the growth between them.
void AddPeakMemory(ResultTable& table, const UploadMeasurement& small, const UploadMeasurement& large);
// The heading of the stop latencies.
void AddStopSection(ResultTable& table, int runs);
// One stop point's latencies: min / median / max of the valid trials.
void AddStopLatency(ResultTable& table, const std::string& label, const std::vector<StopTrial>& trials);

// "64 KiB", "16 MiB".
std::string SizeText(uint64_t bytes);

}  // namespace bench
