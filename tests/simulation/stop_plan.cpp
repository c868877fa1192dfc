/*
 * Writes planned stops and step points as text and reads them back, as in
 * "terminate@before-read:3+waiting". ParseStop strips the stop's prefix and the optional suffix,
 * then hands the middle to ParsePoint. Text that does not match in full gives nullopt, not a
 * partly filled plan.
 */
#include "simulation/stop_plan.h"

#include <array>
#include <charconv>

namespace simulation {

namespace {

constexpr std::string_view kWaiting = "+waiting";

}  // namespace

std::string PointText(const StepPoint& point) {
  return std::string(point.moment == Moment::Before ? "before-" : "after-") + StepKindName(point.kind) + ":" +
         std::to_string(point.index);
}

std::optional<StepPoint> ParsePoint(std::string_view text) {
  StepPoint point;
  if (text.starts_with("before-")) {
    point.moment = Moment::Before;
    text.remove_prefix(7);
  } else if (text.starts_with("after-")) {
    point.moment = Moment::After;
    text.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  bool known = false;
  // Narrower than PointText, which can name each kind: "before-open:0" is refused here.
  for (const StepKind kind : {StepKind::Read, StepKind::Write, StepKind::Pause}) {
    if (text.substr(0, colon) == StepKindName(kind)) {
      point.kind = kind;
      known = true;
    }
  }
  const std::string_view number = text.substr(colon + 1);
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), point.index);
  // from_chars stops at the first character that is not a digit, so the end must be checked too:
  // "12x" reads as 12 and is refused, as are an empty number and one too large for the index.
  if (!known || parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) return std::nullopt;
  return point;
}

std::string StopText(const PlannedStop& stop) {
  if (stop.kind == StopKind::None) return "none";
  return std::string(stop.kind == StopKind::Terminate ? "terminate@" : "escape@") + PointText(stop.point) +
         (stop.bytes_waiting ? std::string(kWaiting) : "");
}

std::optional<PlannedStop> ParseStop(std::string_view text) {
  PlannedStop stop;
  if (text == "none") return stop;
  if (text.starts_with("terminate@")) {
    stop.kind = StopKind::Terminate;
    text.remove_prefix(10);
  } else if (text.starts_with("escape@")) {
    stop.kind = StopKind::Escape;
    text.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  // Must come off before ParsePoint, which would refuse it as characters trailing the index.
  if (text.ends_with(kWaiting)) {
    stop.bytes_waiting = true;
    text.remove_suffix(kWaiting.size());
  }
  const auto point = ParsePoint(text);
  if (!point) return std::nullopt;
  stop.point = *point;
  return stop;
}

}  // namespace simulation
