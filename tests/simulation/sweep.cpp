/*
 * Turns a reference run into the places a stop can strike, then runs plans against them.
 * WorkerSteps counts the run's steps, StopPoints expands the counts into points, and RunAndCheck
 * files each plan's violations in the shared report.
 */
#include "simulation/sweep.h"

#include <sys/resource.h>

#include "simulation/invariants.h"

namespace simulation {

StepCounts WorkerSteps(const RunRecord& record) {
  StepCounts counts;
  for (const Step& step : record.steps) {
    // The stopper's own steps would shift the indexes, which number the worker's steps alone.
    if (step.caller != Caller::Worker) continue;
    if (step.kind == StepKind::Read) ++counts.reads;
    if (step.kind == StepKind::Write) ++counts.writes;
    if (step.kind == StepKind::Pause) ++counts.pauses;
  }
  return counts;
}

// Indexes start at 0 within each kind: 2 reads, 1 write and 1 pause give 2 * (2 + 1) + 1 = 7
// points, the pause last.
std::vector<StepPoint> StopPoints(const StepCounts& counts) {
  std::vector<StepPoint> points;
  for (const Moment moment : {Moment::Before, Moment::After}) {
    for (uint32_t i = 0; i < counts.reads; ++i) points.push_back({StepKind::Read, i, moment});
    for (uint32_t i = 0; i < counts.writes; ++i) points.push_back({StepKind::Write, i, moment});
  }
  for (uint32_t i = 0; i < counts.pauses; ++i) points.push_back({StepKind::Pause, i, Moment::Before});
  return points;
}

RunRecord RunAndCheck(const RunPlan& plan, SweepReport& report, std::optional<uint64_t> seed,
                      bool stop_must_be_reached) {
  RunRecord record = RunUpload(plan);
  std::vector<Violation> violations = CheckInvariants(record);
  // Without this, a stop that never struck would pass as an ordinary whole run.
  if (stop_must_be_reached && plan.stop.kind != StopKind::None && !record.stop_point_reached) {
    violations.push_back({"harness", "the run never reached its stop point " + PointText(plan.stop.point)});
  }
  report.Add(plan, violations, seed);
  return record;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace simulation
