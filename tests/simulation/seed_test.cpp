/*
 * Runs random upload cases against the invariants in three ways: fixed batches of seeds, a soak
 * for a chosen time, and the replay of a single case. The batches and the soak gather their
 * results in a SweepReport through RunAndCheck, while Replay runs its case directly and prints the
 * trace. The soak and the replays take their input from environment variables and are skipped when
 * it is not set.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "simulation/random_schedule.h"
#include "simulation/sweep.h"

namespace simulation {
namespace {

// make test's random cases: these seeds, in batches that CTest can run side
// by side.
constexpr uint64_t kFirstSeed = 1;
// Batch 0 runs seeds 1 to 150 and batch 1 seeds 151 to 300, with no overlap.
constexpr uint64_t kSeedsPerBatch = 150;
constexpr int kBatches = 2;

// Unset, empty and partly numeric text such as "12x" all give nullopt, which the callers treat as
// not set.
std::optional<uint64_t> EnvironmentNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0') return std::nullopt;
  return value;
}

class RandomSeeds : public ::testing::TestWithParam<int> {};

TEST_P(RandomSeeds, EveryCaseKeepsEveryInvariant) {
  const uint64_t first = kFirstSeed + static_cast<uint64_t>(GetParam()) * kSeedsPerBatch;
  const double cpu_at_start = CpuSeconds();
  SweepReport report;
  for (uint64_t seed = first; seed < first + kSeedsPerBatch; ++seed) RunAndCheck(RandomCase(seed), report, seed);
  std::cout << report.Cases() << " seeds from " << first << " in " << CpuSeconds() - cpu_at_start
            << " s of processor time\n";
  EXPECT_EQ(report.Failed(), 0u) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Batches, RandomSeeds, ::testing::Range(0, kBatches));

// make soak SECONDS=N: random seeds for N seconds of real time, from
// GPSUPLOAD_SIMULATION_SOAK_FROM (or one taken from the clock), each
// failing seed told with the command that replays it.
TEST(Soak, RandomSeedsForAsLongAsAsked) {
  const auto seconds = EnvironmentNumber("GPSUPLOAD_SIMULATION_SOAK_SECONDS");
  if (!seconds) GTEST_SKIP() << "GPSUPLOAD_SIMULATION_SOAK_SECONDS is not set";
  const uint64_t first = EnvironmentNumber("GPSUPLOAD_SIMULATION_SOAK_FROM")
                             .value_or(static_cast<uint64_t>(
                                 std::chrono::system_clock::now().time_since_epoch().count()) %
                                       1'000'000'000'000ull);
  // The steady clock keeps the length of the soak independent of changes to the system time. The
  // end is checked only between seeds, so a run already begun is finished.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
  SweepReport report;
  uint64_t seed = first;
  for (; std::chrono::steady_clock::now() < end; ++seed) {
    // RunAndCheck adds to a running total, so a change in the count shows that this seed failed,
    // and its replay command is printed at once rather than at the end.
    const size_t failed_before = report.Failed();
    RunAndCheck(RandomCase(seed), report, seed);
    if (report.Failed() != failed_before) std::cout << "seed " << seed << " failed: " << ReplaySeedCommand(seed) << "\n";
  }
  std::cout << "soak: seeds " << first << " to " << seed - 1 << ", " << report.Failed() << " failed\n";
  EXPECT_EQ(report.Failed(), 0u) << report.Text();
}

// The trace is printed before the checks, and ADD_FAILURE does not end the test, so one replay
// reports each violation found.
void Replay(const RunPlan& plan) {
  const RunRecord record = RunUpload(plan);
  std::cout << RunTrace(record);
  for (const Violation& violation : CheckInvariants(record)) {
    ADD_FAILURE() << violation.invariant << ": " << violation.message;
  }
}

// One case alone, told step by step: GPSUPLOAD_SIMULATION_CASE='<case>'.
TEST(Replay, Case) {
  const char* text = std::getenv("GPSUPLOAD_SIMULATION_CASE");
  if (text == nullptr) GTEST_SKIP() << "GPSUPLOAD_SIMULATION_CASE is not set";
  std::string error;
  const auto plan = ParseCase(text, error);
  // Must stop the test here on a refused case, since plan is dereferenced next.
  ASSERT_TRUE(plan.has_value()) << error;
  Replay(*plan);
}

// One random seed alone: GPSUPLOAD_SIMULATION_SEED=<seed>.
TEST(Replay, Seed) {
  const auto seed = EnvironmentNumber("GPSUPLOAD_SIMULATION_SEED");
  if (!seed) GTEST_SKIP() << "GPSUPLOAD_SIMULATION_SEED is not set";
  Replay(RandomCase(*seed));
}

}  // namespace
}  // namespace simulation
