#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "simulation/step_log.h"

namespace simulation {

// How the user ends an upload early: Terminate (a window's button, the
// command line's Ctrl-C), which calls UploadControl::StopUpload from another
// thread; or Escape, which the engine reads between blocks.
enum class StopKind { None, Terminate, Escape };

// A stop at one of the worker's steps. Terminate holds the worker there (on
// the stop signal's own wait, never on time) until StopUpload has requested
// the stop; Escape is pressed there and the worker goes on. With bytes
// waiting, noise from the far end has reached the host's input unread at
// that moment.
struct PlannedStop {
  StopKind kind = StopKind::None;
  StepPoint point;
  bool bytes_waiting = false;
  bool operator==(const PlannedStop&) const = default;
};

// "after-read:12", "before-write:3", "before-pause:0".
std::string PointText(const StepPoint& point);
std::optional<StepPoint> ParsePoint(std::string_view text);
// "none", "terminate@after-read:12", "escape@before-write:3+waiting".
std::string StopText(const PlannedStop& stop);
std::optional<PlannedStop> ParseStop(std::string_view text);

}  // namespace simulation
