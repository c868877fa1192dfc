#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "simulation/step_log.h"

namespace simulation {

class SimulatedPort;
class VirtualLine;

// The faults the line shows, struck at one of the worker's reads or writes
// (just before it does what it does). The receiver's own faults (a reply it
// withholds, a hang-up after a block, noise before its answers) are its
// options: see ReceiverQuirks.
enum class FaultKind {
  // From a read on:
  Silence,      // no answer: nothing the receiver sends reaches the host until it writes again
  WrongByte,    // the next byte to reach the host is wrong (inverted)
  GarbageFirst, // three noise bytes reach the host ahead of the answer
  JustInTime,   // the answer comes 1 ms before the read's time-out
  JustTooLate,  // the answer comes 1 ms after the read's time-out
  Trickle,      // a noise byte every 50 ms for 35 s, beside the answers
  HangUp,       // the line goes: reads and writes end Broken from here on
  // From a write on:
  StopsTaking,   // the far end takes no more bytes: writes wait out their bound and end TimedOut
  CorruptFrame,  // the next write the receiver answers has a byte inverted on its way
};

inline constexpr std::array<FaultKind, 7> kReadFaults{FaultKind::Silence,     FaultKind::WrongByte,
                                                      FaultKind::GarbageFirst, FaultKind::JustInTime,
                                                      FaultKind::JustTooLate, FaultKind::Trickle,
                                                      FaultKind::HangUp};
inline constexpr std::array<FaultKind, 3> kWriteFaults{FaultKind::HangUp, FaultKind::StopsTaking,
                                                       FaultKind::CorruptFrame};

std::string FaultKindName(FaultKind kind);
std::optional<FaultKind> FaultKindNamed(std::string_view name);

// A fault and the step it strikes at: the worker's `index`th read or write.
struct PlannedFault {
  FaultKind kind = FaultKind::Silence;
  StepKind step = StepKind::Read;
  uint32_t index = 0;
  bool operator==(const PlannedFault&) const = default;
};

// "silence@read:5", "stuck@write:3".
std::string FaultText(const PlannedFault& fault);
std::optional<PlannedFault> ParseFault(std::string_view text);

// Makes the fault happen now, on the line or at the port; `read_timeout` is
// the time-out of the read it strikes at.
void Strike(FaultKind kind, VirtualLine& line, SimulatedPort& port, Micros now, Micros read_timeout);

}  // namespace simulation
