#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial_device.h"
#include "serial/runtime/stop_signal.h"
#include "simulation/virtual_line.h"
#include "simulation/virtual_time.h"

namespace simulation {

// A step is one call on the port (open, close, settings, discard, read,
// write, wait until sent) or one pause on the clock. Steps are what the
// engine's waits are made of, what a stop may cut short, and where the
// simulation strikes with a planned stop or fault.
enum class StepKind { Open, Close, Configure, Discard, Read, Write, Drain, Pause };
inline constexpr size_t kStepKinds = 8;
std::string StepKindName(StepKind kind);

struct Step {
  Caller caller = Caller::Worker;
  StepKind kind = StepKind::Read;
  uint32_t index = 0;  // the caller's count of its steps of this kind, from 0
  Micros begin{0};
  Micros end{0};
  // The most the step may take: the protocol's own wait for it (step_bounds).
  Micros bound{0};
  // Order among every step's begin and end and the stop's request.
  uint64_t begin_order = 0;
  uint64_t end_order = 0;
  LineResult result = LineResult::Done;
  size_t bytes = 0;  // a write's count, a pause's milliseconds
  bool ended = false;
};

// Before or after a step of the worker does what it does.
enum class Moment { Before, After };

// Where a planned stop or fault strikes: the worker's `index`th step of
// `kind`, before or after it.
struct StepPoint {
  StepKind kind = StepKind::Read;
  uint32_t index = 0;
  Moment moment = Moment::Before;
  bool operator==(const StepPoint&) const = default;
};

// What the run does at the worker's steps: its planned faults and its stop.
class StepScript {
 public:
  virtual ~StepScript() = default;
  // On the worker's thread, inside the step's call; `stop` is the one the
  // engine passed.
  virtual void At(const StepPoint& point, const StopSignal* stop) = 0;
};

// Every step of a run, in order, with which thread made it: the stopping
// thread is the one that made the log (it starts the upload, stops it and
// closes the port); any other is the worker.
class StepLog {
 public:
  StepLog() : stopper_(std::this_thread::get_id()) {}

  Caller CallerNow() const {
    return std::this_thread::get_id() == stopper_ ? Caller::Stopper : Caller::Worker;
  }
  // A step begun: where it stands in the log, and its index among the
  // caller's steps of its kind.
  struct Begun {
    size_t position;
    uint32_t index;
  };
  Begun Begin(StepKind kind, Micros now, size_t bytes = 0);
  void SetBound(size_t position, Micros bound);
  void End(size_t position, Micros now, LineResult result);
  // Steps of `kind` the worker has begun.
  uint32_t WorkerCount(StepKind kind) const;

  // The stop is requested now; its place in the order of steps.
  uint64_t MarkStop();
  std::optional<uint64_t> StopOrder() const;

  // A fault of the harness, not of the engine (reported with the run).
  void NoteProblem(const std::string& problem);
  // The engine's real-time bound on a stop's end frame cut a step short on
  // a line that takes bytes: the machine, not the run, was too slow.
  void NoteRealTimeCut() {
    std::lock_guard lock(mutex_);
    real_time_cut_ = true;
  }
  bool RealTimeCut() const {
    std::lock_guard lock(mutex_);
    return real_time_cut_;
  }

  std::vector<Step> Steps() const;
  std::vector<std::string> Problems() const;

 private:
  std::thread::id stopper_;
  mutable std::mutex mutex_;
  uint64_t order_ = 0;
  std::vector<Step> steps_;
  std::array<std::array<uint32_t, kStepKinds>, 2> counts_{};
  std::optional<uint64_t> stop_order_;
  std::vector<std::string> problems_;
  bool real_time_cut_ = false;
};

}  // namespace simulation
