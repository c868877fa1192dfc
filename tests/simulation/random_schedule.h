#pragma once

#include <cstdint>

#include "simulation/run_plan.h"

namespace simulation {

// A case drawn from `seed`: its form, line, image, the receiver's own
// faults, up to three faults of the line at random reads and writes, and a
// stop (or none) at a random step. The same seed gives the same case on
// every machine.
RunPlan RandomCase(uint64_t seed);

}  // namespace simulation
