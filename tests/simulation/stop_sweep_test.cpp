#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <span>

#include "simulation/sweep.h"
#include "simulation/test_names.h"
#include "simulation/wire_frames.h"

namespace simulation {
namespace {

// Each form on each kind of line, whole and untouched: the runs every sweep
// starts from.
TEST(WholeUpload, EachFormOnEachLineTransmitsTheImageAndKeepsEveryInvariant) {
  for (const UploadForm form : kUploadForms) {
    for (const LineKind line : kLineKinds) {
      RunPlan plan;
      plan.form = form;
      plan.line = line;
      SCOPED_TRACE(CaseText(plan));
      const RunRecord record = RunUpload(plan);
      EXPECT_EQ(record.outcome, UploadOutcome::Transmitted) << RunTrace(record);
      for (const Violation& violation : CheckInvariants(record)) {
        ADD_FAILURE() << violation.invariant << ": " << violation.message << "\n  replay: " << ReplayCommand(plan);
      }
    }
  }
}

// Terminate and Escape before and after every read and every write of the
// run of each form (Terminate at the start of every pause too), with the far
// end's bytes waiting unread there and without, on one kind of line.
class StopSweep : public ::testing::TestWithParam<LineKind> {};

TEST_P(StopSweep, AStopAtEveryStepKeepsEveryInvariant) {
  const double cpu_at_start = CpuSeconds();
  SweepReport report;
  for (const UploadForm form : kUploadForms) {
    RunPlan base;
    base.form = form;
    base.line = GetParam();
    const RunRecord reference = RunUpload(base);
    ASSERT_EQ(reference.outcome, UploadOutcome::Transmitted) << RunTrace(reference);
    for (const StepPoint& point : StopPoints(WorkerSteps(reference))) {
      for (const StopKind kind : {StopKind::Terminate, StopKind::Escape}) {
        // Escape is only read between blocks; a pause is no place for it.
        if (kind == StopKind::Escape && point.kind == StepKind::Pause) continue;
        for (const bool waiting : {false, true}) {
          RunPlan plan = base;
          plan.stop = {kind, point, waiting};
          RunAndCheck(plan, report, std::nullopt, true);
        }
      }
    }
  }
  std::cout << report.Cases() << " stops swept in " << CpuSeconds() - cpu_at_start << " s of processor time\n";
  EXPECT_EQ(report.Failed(), 0u) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Lines, StopSweep, ::testing::ValuesIn(kLineKinds), LineTestName);

// The index, among the worker's writes of `record`, of the first from
// `from` on that `is` picks.
std::optional<uint32_t> WorkerWrite(const RunRecord& record, uint32_t from, bool (*is)(std::span<const uint8_t>)) {
  uint32_t index = 0;
  for (const LineWrite& write : record.writes) {
    if (write.caller != Caller::Worker) continue;
    if (index >= from && is(write.bytes)) return index;
    ++index;
  }
  return std::nullopt;
}

// A stop whose end frame meets a line that has gone, or takes nothing: the
// run must not say the end frame was sent. Terminate as the first data frame
// is about to go, with the line lost there; Escape as the handshake's last
// byte has gone, with the line lost at the end frame the worker then writes.
TEST(StopOnALostLine, TheEndFrameIsReportedAsItWent) {
  SweepReport report;
  for (const UploadForm form : kUploadForms) {
    RunPlan base;
    base.form = form;
    const auto first_frame = WorkerWrite(RunUpload(base), 0, IsDataFrame);
    ASSERT_TRUE(first_frame.has_value());
    RunPlan escape = base;
    escape.stop = {StopKind::Escape, {StepKind::Write, *first_frame - 1, Moment::After}, false};
    const auto end_frame = WorkerWrite(RunUpload(escape), *first_frame, IsEndFrame);
    ASSERT_TRUE(end_frame.has_value());
    for (const FaultKind lost : {FaultKind::HangUp, FaultKind::StopsTaking}) {
      RunPlan terminate = base;
      terminate.stop = {StopKind::Terminate, {StepKind::Write, *first_frame, Moment::Before}, false};
      terminate.faults = {{lost, StepKind::Write, *first_frame}};
      RunAndCheck(terminate, report, std::nullopt, true);
      RunPlan escape_lost = escape;
      escape_lost.faults = {{lost, StepKind::Write, *end_frame}};
      RunAndCheck(escape_lost, report, std::nullopt, true);
    }
  }
  EXPECT_EQ(report.Failed(), 0u) << report.Text();
}

}  // namespace
}  // namespace simulation
