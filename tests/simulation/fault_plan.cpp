/*
 * Turns planned faults into short texts and back, and makes a fault happen on the simulated line
 * or port. One table of names serves both directions, so what FaultText writes, ParseFault reads
 * back as an equal PlannedFault. Strike keeps no state of its own: it hands the fault to the line,
 * or to the port for a corrupted frame.
 */
#include "simulation/fault_plan.h"

#include <charconv>

#include "simulation/simulated_port.h"
#include "simulation/virtual_line.h"

namespace simulation {

namespace {

// A new kind needs a row here and a larger array size; without a row it is written as "?", which
// ParseFault refuses.
constexpr std::array<std::pair<FaultKind, const char*>, 9> kNames{{
    {FaultKind::Silence, "silence"},
    {FaultKind::WrongByte, "wrong-byte"},
    {FaultKind::GarbageFirst, "garbage-first"},
    {FaultKind::JustInTime, "just-in-time"},
    {FaultKind::JustTooLate, "just-too-late"},
    {FaultKind::Trickle, "trickle"},
    {FaultKind::HangUp, "hang-up"},
    {FaultKind::StopsTaking, "stuck"},
    {FaultKind::CorruptFrame, "corrupt"},
}};

}  // namespace

std::string FaultKindName(FaultKind kind) {
  for (const auto& [k, name] : kNames) {
    if (k == kind) return name;
  }
  return "?";
}

std::optional<FaultKind> FaultKindNamed(std::string_view name) {
  for (const auto& [kind, text] : kNames) {
    if (name == text) return kind;
  }
  return std::nullopt;
}

std::string FaultText(const PlannedFault& fault) {
  return FaultKindName(fault.kind) + "@" + StepKindName(fault.step) + ":" + std::to_string(fault.index);
}

std::optional<PlannedFault> ParseFault(std::string_view text) {
  const size_t at = text.find('@');
  // In "silence@read:5" the '@' is at 7 and the colon at 12, so the step is the four characters
  // from 8.
  const size_t colon = text.find(':', at == std::string_view::npos ? 0 : at);
  if (at == std::string_view::npos || colon == std::string_view::npos) return std::nullopt;
  PlannedFault fault;
  const auto kind = FaultKindNamed(text.substr(0, at));
  const std::string_view step = text.substr(at + 1, colon - at - 1);
  if (!kind || (step != "read" && step != "write")) return std::nullopt;
  fault.kind = *kind;
  fault.step = step == "read" ? StepKind::Read : StepKind::Write;
  const std::string_view number = text.substr(colon + 1);
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), fault.index);
  // The number must be digits to the very end: an empty one, a sign, "5x" or a value beyond 32
  // bits is refused.
  if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) return std::nullopt;
  return fault;
}

void Strike(FaultKind kind, VirtualLine& line, SimulatedPort& port, Micros now, Micros read_timeout) {
  // With a read time-out of 500 ms, arrivals are held until 499 ms or 501 ms from now, one on each
  // side of the limit.
  constexpr Micros kMargin = std::chrono::milliseconds(1);
  switch (kind) {
    case FaultKind::Silence: line.SilenceUntilNextWrite(); break;
    case FaultKind::WrongByte: line.CorruptNextArrival(); break;
    case FaultKind::GarbageFirst: line.InsertNoise(now, 3); break;
    case FaultKind::JustInTime: line.HoldArrivals(now + read_timeout - kMargin); break;
    case FaultKind::JustTooLate: line.HoldArrivals(now + read_timeout + kMargin); break;
    case FaultKind::Trickle: line.Trickle(now, now + std::chrono::seconds(35), std::chrono::milliseconds(50)); break;
    case FaultKind::HangUp: line.HangUp(now); break;
    case FaultKind::StopsTaking: line.StopTaking(); break;
    case FaultKind::CorruptFrame: port.CorruptNextWrite(); break;
  }
}

}  // namespace simulation
