#include "simulation/simulation_run.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "domain/feedback.h"
#include "domain/upload_state.h"
#include "serial/runtime/stop_signal.h"
#include "simulation/expected_image.h"
#include "simulation/fault_plan.h"
#include "simulation/simulated_port.h"
#include "simulation/step_bounds.h"
#include "simulation/virtual_time.h"
#include "upload/settings_model.h"
#include "upload/upload_control.h"

namespace simulation {

namespace {

using namespace std::chrono_literals;

// Real time the harness waits for a worker to reach its stop point or to
// end; only a hung engine or harness ever uses it up.
constexpr auto kWatchdog = 60s;
// After the port has closed: the line's last bytes arrive and the
// receiver's frame parser has its quiet time.
constexpr Micros kSettleTime = 2s;

// The image files, written once per content for the whole program and
// removed at its end.
class ImageFiles {
 public:
  ~ImageFiles() {
    for (const auto& [bytes, path] : paths_) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
  std::string PathFor(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    auto& path = paths_[bytes];
    if (path.empty()) {
      path = (std::filesystem::temp_directory_path() /
              ("gpsupload-simulation-" + std::to_string(getpid()) + "-" + std::to_string(paths_.size()) + ".img"))
                 .string();
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return path;
  }

 private:
  std::mutex mutex_;
  std::map<std::vector<uint8_t>, std::string> paths_;
};

ImageFiles& Images() {
  static ImageFiles files;
  return files;
}

// What the run shows the user, kept whole.
class RunFeedback : public Feedback {
 public:
  void LogLine(const std::string& text) override {
    std::lock_guard lock(mutex_);
    log_.push_back(text);
  }
  void ReplaceLogLine(const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (log_.empty()) log_.emplace_back();
    log_.back() = text;
  }
  void ShowStatus(const std::string& text) override {
    std::lock_guard lock(mutex_);
    status_ = text;
  }
  void ShowProgress(int /*position*/) override {}
  void Notify(const UploadEvent& event) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    if (std::holds_alternative<UploadEnded>(event) && on_end) on_end();
  }

  std::function<void()> on_end;

  void CopyInto(RunRecord& record) const {
    std::lock_guard lock(mutex_);
    record.events = events_;
    record.status = status_;
    record.log = log_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::string status_;
  std::vector<UploadEvent> events_;
};

// The run's faults and its stop, struck at the worker's steps.
class RunScript : public StepScript {
 public:
  enum class Seen { Parked, RunClaimed, RunEnded, Nothing };

  RunScript(const RunPlan& plan, VirtualTime& time, VirtualLine& line, SimulatedPort& port,
            SettingsModel& settings, UploadState& state, StepLog& log)
      : plan_(plan), time_(time), line_(line), port_(port), settings_(settings), state_(state), log_(log) {}

  void At(const StepPoint& point, const StopSignal* stop) override {
    if (point.moment == Moment::Before) {
      for (const PlannedFault& fault : plan_.faults) {
        if (fault.step == point.kind && fault.index == point.index) {
          Strike(fault.kind, line_, port_, time_.Now(), port_.ReadTimeout());
        }
      }
    }
    if (plan_.stop.kind == StopKind::None || !(point == plan_.stop.point)) return;
    reached_ = true;
    if (plan_.stop.bytes_waiting) line_.InsertNoise(time_.Now(), 3);
    if (plan_.stop.kind == StopKind::Escape) {
      writes_before_escape_ = line_.writes().size();
      settings_.PressEscape();
      return;
    }
    Park(stop);
  }

  // On the test's thread: until the worker is held at the stop point, or
  // has claimed its run's end there, or the run has ended without reaching it.
  Seen AwaitStopPoint() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kWatchdog, [&] { return seen_ != Seen::Nothing; });
    return seen_;
  }
  void RunEnded() { Tell(Seen::RunEnded); }

  bool reached() const { return reached_; }
  std::optional<size_t> writes_before_escape() const { return writes_before_escape_; }

 private:
  // Holds the worker in its step until the stop is requested: a wait on the
  // stop signal's own condition, never on time. Once the final frame's reply
  // is in, the run's end is the worker's and no stop will come: it goes on.
  void Park(const StopSignal* stop) {
    if (state_.Ending.load() == RunEnding::ByWorker) {
      Tell(Seen::RunClaimed);
      return;
    }
    if (stop == nullptr) {
      log_.NoteProblem("the worker called the port without its stop signal");
      Tell(Seen::RunClaimed);
      return;
    }
    Tell(Seen::Parked);
    stop->Wait([] { return false; });
  }
  void Tell(Seen seen) {
    {
      std::lock_guard lock(mutex_);
      if (seen_ == Seen::Nothing) seen_ = seen;
    }
    changed_.notify_all();
  }

  const RunPlan& plan_;
  VirtualTime& time_;
  VirtualLine& line_;
  SimulatedPort& port_;
  SettingsModel& settings_;
  UploadState& state_;
  StepLog& log_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Seen seen_ = Seen::Nothing;
  bool reached_ = false;
  std::optional<size_t> writes_before_escape_;
};

void ChooseForm(UploadForm form, SettingsModel& settings) {
  settings.SetItems(ChoiceList::Ports, {SimulatedPort::kReceiverPort});
  settings.Select(ChoiceList::Ports, SimulatedPort::kReceiverPort);
  // One rate the receiver does not talk at, then its own.
  settings.SetItems(ChoiceList::Rates, {"2400", "4800"});
  settings.SetOn(Option::SearchEveryPort, true);
  settings.SetOn(Option::SearchEveryRate, true);
  const bool legacy = form == UploadForm::LegacyPrimary;
  settings.SetOn(Option::DetailedMap, !legacy);
  settings.SetOn(Option::PrimaryBasemap, legacy);
  settings.SetOn(Option::LegacyReceiver, legacy);
}

std::string PhaseName(gpsupload::sim::Receiver::Phase phase) {
  using Phase = gpsupload::sim::Receiver::Phase;
  switch (phase) {
    case Phase::kNmea: return "NMEA";
    case Phase::kHello: return "sending hellos";
    case Phase::kAwaitSync: return "waiting for 0x6A";
    case Phase::kAwaitSizeFrame: return "waiting for the size frame";
    case Phase::kAwaitErase: return "waiting for the erase byte";
    case Phase::kErasing: return "erasing";
    case Phase::kFrames: return "taking frames";
    case Phase::kDone: return "done";
    case Phase::kHungUp: return "hung up";
  }
  return "?";
}

RunRecord RunOnce(const RunPlan& plan, bool& cut_by_real_time) {
  RunRecord record;
  record.plan = plan;
  record.file = ImageFileBytes(plan.image);

  VirtualTime time(plan.start_tick);
  StepLog log;  // made on this thread: the one that stops the upload
  VirtualLine line(plan.line, ReceiverOptionsFor(plan), time.Now());
  SimulatedPort port(time, line, log);
  RunFeedback feedback;
  SettingsModel settings;
  ChooseForm(plan.form, settings);
  settings.SetImageFile(Images().PathFor(record.file));
  UploadState state(port);
  if (plan.form == UploadForm::Repair) state.RepairMode = true;

  RunScript script(plan, time, line, port, settings, state, log);
  port.SetScript(&script);
  feedback.on_end = [&script] { script.RunEnded(); };
  std::optional<size_t> pause_step;
  time.before_pause = [&](uint32_t ms, const StopSignal* stop) {
    const auto step = log.Begin(StepKind::Pause, time.Now(), ms);
    log.SetBound(step.position, PauseBound(ms));
    pause_step = step.position;
    if (log.CallerNow() == Caller::Worker) script.At({StepKind::Pause, step.index, Moment::Before}, stop);
  };
  time.after_pause = [&](uint32_t, bool cut_short) {
    if (pause_step) log.End(*pause_step, time.Now(), cut_short ? LineResult::Stopped : LineResult::Done);
    pause_step.reset();
  };

  record.started = time.Now();
  {
    UploadControl control(state, time, feedback, settings);
    if (!control.StartUpload()) log.NoteProblem("the upload did not start");
    if (plan.stop.kind == StopKind::Terminate) {
      switch (script.AwaitStopPoint()) {
        case RunScript::Seen::Parked:
          record.stop_order = log.MarkStop();
          control.StopUpload();
          break;
        case RunScript::Seen::RunClaimed:
        case RunScript::Seen::RunEnded:
          // Terminate now finds the run's end claimed or over: it waits.
          control.StopUpload();
          break;
        case RunScript::Seen::Nothing:
          log.NoteProblem("the worker neither reached its stop point nor ended within " +
                          std::to_string(kWatchdog.count()) + " s of real time");
          control.StopUpload();
          break;
      }
    }
    if (!control.WaitIdle(kWatchdog)) {
      log.NoteProblem("the upload did not end within " + std::to_string(kWatchdog.count()) + " s of real time");
      control.StopUpload();
    }
  }
  // The program's end: the port closes, and lets its last bytes leave first.
  port.Close();
  record.ended = time.Now();
  time.AdvanceTo(line.Settle(time.Now(), kSettleTime));

  record.outcome = state.LastOutcome.load();
  feedback.CopyInto(record);
  record.transfers = line.receiver().TakeFinishedTransfers();
  record.current = line.receiver().CurrentTransfer();
  record.receiver_in_upload_mode = line.receiver().UploadInProgress();
  record.receiver_phase = PhaseName(line.receiver().phase());
  record.line_gone = line.Gone();
  record.line_stuck = line.Stuck();
  record.steps = log.Steps();
  record.writes = line.writes();
  record.stop_point_reached = script.reached();
  record.writes_before_escape = script.writes_before_escape();
  record.problems = log.Problems();
  if (line.TimersStalled()) record.problems.push_back("the receiver's timers stopped moving on");
  cut_by_real_time = log.RealTimeCut();
  return record;
}

}  // namespace

RunRecord RunUpload(const RunPlan& plan) {
  // A run whose stop the engine's real-time bound cut short where the line
  // took bytes is made again: only a machine too slow for that bound does so.
  constexpr int kTries = 3;
  bool cut_by_real_time = false;
  RunRecord record = RunOnce(plan, cut_by_real_time);
  for (int tries = 1; cut_by_real_time && tries < kTries; ++tries) record = RunOnce(plan, cut_by_real_time);
  if (cut_by_real_time) {
    record.problems.push_back("the stop's end frame was cut short by the engine's real-time bound in each of " +
                              std::to_string(kTries) + " tries, on a line that takes bytes");
  }
  return record;
}

}  // namespace simulation
