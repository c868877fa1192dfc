#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "simulation/invariants.h"
#include "simulation/run_plan.h"
#include "simulation/simulation_run.h"

namespace simulation {

// The one command that runs a case alone, told in full (Replay.Case), and
// the one for a random seed (Replay.Seed).
std::string ReplayCommand(const RunPlan& plan);
std::string ReplaySeedCommand(uint64_t seed);

// A run step by step, for a replay: every step with its time and bound,
// every write and what became of it, the events, the log, the receiver.
std::string RunTrace(const RunRecord& record);

// The failing cases of a sweep, every one with its parameters; the first
// few in full with the command that replays them.
class SweepReport {
 public:
  void Add(const RunPlan& plan, const std::vector<Violation>& violations,
           std::optional<uint64_t> seed = std::nullopt);
  size_t Cases() const { return cases_; }
  size_t Failed() const { return failed_.size(); }
  // Empty when every case kept every invariant.
  std::string Text() const;

 private:
  struct Failure {
    RunPlan plan;
    std::vector<Violation> violations;
    std::optional<uint64_t> seed;
  };
  size_t cases_ = 0;
  std::vector<Failure> failed_;
  std::map<std::string, size_t> by_invariant_;
};

}  // namespace simulation
