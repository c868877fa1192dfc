#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "event_loop.h"
#include "line.h"
#include "runner.h"

namespace gpsupload::sim {

struct ServeOptions {
  std::optional<std::chrono::milliseconds> timeout;  // every run ends after this long
  IoHandle stop_handle = kNoHandle;  // every run ends when this becomes readable (signals)
  // Asked after each wait where no handle tells of a stop (Windows); the waits are
  // then kept short.
  std::function<bool()> stop_requested;
};

// Serves every runner from one thread until each has ended: one wait for all their
// lines, each runner stepped when its line is ready or its time has come. `log` gets
// the loop's own lines, the runner's index first.
void ServeReceivers(std::span<Runner* const> runners, EventLoop& loop, const ServeOptions& options,
                    const std::function<void(std::size_t, const std::string&)>& log);

}  // namespace gpsupload::sim
