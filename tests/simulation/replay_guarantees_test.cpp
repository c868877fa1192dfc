#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulation/case_report.h"
#include "simulation/random_schedule.h"
#include "simulation/run_plan.h"
#include "simulation/simulation_run.h"

namespace simulation {
namespace {

// What a failing case prints is all its replay has: the text must carry
// every field of the case.
TEST(CaseText, EveryRandomCaseReadsBackAsItself) {
  for (uint64_t seed = 1; seed <= 2000; ++seed) {
    const RunPlan plan = RandomCase(seed);
    std::string error;
    const auto read = ParseCase(CaseText(plan), error);
    ASSERT_TRUE(read.has_value()) << CaseText(plan) << ": " << error;
    EXPECT_EQ(*read, plan) << CaseText(plan);
  }
}

TEST(CaseText, ATextThatIsNoCaseIsRefusedWithWhatCannotBeRead) {
  const char* const texts[] = {
      "form=standard line=serial",           // no such line
      "form=standard stop=terminate@read:3",  // no moment
      "faults=silence@pause:1",               // faults strike at reads and writes
      "receiver=no-reply-to",                 // no block
      "image=2500",                           // no seed
      "tick=soon",
      "colour=blue",
      "standard",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(ParseCase(text, error).has_value());
    EXPECT_FALSE(error.empty());
  }
}

// A run depends on its case alone: made twice, it takes the same steps at
// the same virtual times, puts the same bytes on the line and tells the same
// events, whatever the threads' real timing was.
TEST(Determinism, ARunRepeatsExactly) {
  std::vector<RunPlan> plans;
  for (uint64_t seed = 1; plans.size() < 12; ++seed) {
    const RunPlan plan = RandomCase(seed);
    if (plan.stop.kind != StopKind::None && !plan.faults.empty()) plans.push_back(plan);
  }
  for (const RunPlan& plan : plans) {
    SCOPED_TRACE(CaseText(plan));
    const RunRecord first = RunUpload(plan);
    const RunRecord second = RunUpload(plan);
    EXPECT_EQ(RunTrace(first), RunTrace(second));
  }
}

}  // namespace
}  // namespace simulation
