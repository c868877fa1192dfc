#include <gtest/gtest.h>

#include <iostream>

#include "simulation/sweep.h"
#include "simulation/test_names.h"

namespace simulation {
namespace {

// Every fault of the line, alone, at every read (and the write faults at
// every write) of the run of each form, on the line at its rate and on the
// one far faster than its rate: the two ends of the line's timing. The other
// kinds meet the same faults in the random cases.
class FaultSweep : public ::testing::TestWithParam<LineKind> {};

TEST_P(FaultSweep, EveryFaultAtEveryStepKeepsEveryInvariant) {
  const double cpu_at_start = CpuSeconds();
  SweepReport report;
  for (const UploadForm form : kUploadForms) {
    RunPlan base;
    base.form = form;
    base.line = GetParam();
    const RunRecord reference = RunUpload(base);
    ASSERT_EQ(reference.outcome, UploadOutcome::Transmitted) << RunTrace(reference);
    const StepCounts counts = WorkerSteps(reference);
    for (uint32_t read = 0; read < counts.reads; ++read) {
      for (const FaultKind fault : kReadFaults) {
        RunPlan plan = base;
        plan.faults = {{fault, StepKind::Read, read}};
        RunAndCheck(plan, report);
      }
    }
    for (uint32_t write = 0; write < counts.writes; ++write) {
      for (const FaultKind fault : kWriteFaults) {
        RunPlan plan = base;
        plan.faults = {{fault, StepKind::Write, write}};
        RunAndCheck(plan, report);
      }
    }
  }
  std::cout << report.Cases() << " faults swept in " << CpuSeconds() - cpu_at_start << " s of processor time\n";
  EXPECT_EQ(report.Failed(), 0u) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Lines, FaultSweep, ::testing::Values(LineKind::AtRate, LineKind::PseudoTerminal),
                         LineTestName);

}  // namespace
}  // namespace simulation
