#pragma once

#include <cstdint>
#include <vector>

#include "simulation/case_report.h"
#include "simulation/run_plan.h"
#include "simulation/simulation_run.h"
#include "simulation/step_log.h"

namespace simulation {

// The worker's steps of a run, by kind: where a sweep can strike.
struct StepCounts {
  uint32_t reads = 0;
  uint32_t writes = 0;
  uint32_t pauses = 0;
};
StepCounts WorkerSteps(const RunRecord& record);

// Every point a stop can come at in a run with these steps: before and
// after every read and every write, and at the start of every pause.
std::vector<StepPoint> StopPoints(const StepCounts& counts);

// Runs `plan`, checks its invariants and adds it to `report`; the record.
// A sweep's stop is planned at a step its reference run made: one never
// reached is a fault of the sweep, reported with the case.
RunRecord RunAndCheck(const RunPlan& plan, SweepReport& report, std::optional<uint64_t> seed = std::nullopt,
                      bool stop_must_be_reached = false);

// The processor time this process has used, user and system, in seconds.
double CpuSeconds();

}  // namespace simulation
