#include "stop_latency.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine_upload.h"
#include "observed_serial_device.h"
#include "simulator_process.h"
#include "stalled_line.h"

namespace bench {

namespace {

using std::chrono::milliseconds;

// How long after the worker reached its place the stop comes: well inside a
// 1.5 s read or a 1 s pause, and long enough that the worker has certainly
// begun the wait.
constexpr milliseconds kSettle{300};
constexpr milliseconds kPlaceTimeout{5000};
// A write that a stop does not end would hold StopUpload for ever: the far
// end reads again at the latest this long after the trial's own waits could
// have ended, and the trial records the seconds StopUpload took.
constexpr milliseconds kWriteRescue{2000};

using Moment = EngineUpload::Moment;
using Milestone = EngineUpload::Milestone;

// The first time the worker's port does something the trial waits for, as
// a moment of the upload: fed by a port observer on the worker's thread.
class PortPlace {
 public:
  void Reached(EngineUpload& upload) {
    std::lock_guard lock(mutex_);
    if (moment_) return;
    moment_ = upload.Now();
    reached_.notify_all();
  }
  std::optional<Moment> WaitFor(milliseconds timeout) {
    std::unique_lock lock(mutex_);
    reached_.wait_for(lock, timeout, [&] { return moment_.has_value(); });
    return moment_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  std::optional<Moment> moment_;
};

// Waits until the worker is at `place` (`reached` waits for its moment),
// lets it settle into its wait, stops it, and checks that the stop ended
// the run as terminated and that the worker logged nothing between its
// place and the stop. `in_place`, when given, tells just before the stop
// whether the worker is waiting where the trial means it to.
StopTrial StopAfter(EngineUpload& upload, const std::string& place,
                    const std::function<std::optional<Moment>()>& reached,
                    const std::function<bool()>& in_place = {}) {
  StopTrial trial;
  const std::optional<Moment> at_place = reached();
  if (!at_place) {
    trial.problem = "the worker never reached " + place;
    return trial;
  }
  std::this_thread::sleep_for(kSettle);
  const bool placed = !in_place || in_place();
  trial.milliseconds = upload.Stop().count();
  const std::optional<Moment> ended = upload.WaitFor(Milestone::Ended, milliseconds(0));
  const std::optional<UploadOutcome> outcome = upload.EndedWith();
  if (!ended || outcome != UploadOutcome::Terminated || upload.Outcome() != UploadOutcome::Terminated) {
    trial.problem = "the stop did not end the run: it " +
                    (outcome ? "ended " + OutcomeName(*outcome) : std::string("had not ended"));
  } else if (ended->log_lines != at_place->log_lines + 1) {
    // The stop's own report is the one line it adds.
    const int between = ended->log_lines - at_place->log_lines - 1;
    trial.problem = "the worker had moved on: " + std::to_string(between) + " log line(s) came between " +
                    place + " and the stop";
  } else if (!placed) {
    trial.problem = "the worker was not waiting where the trial meant it to";
  }
  return trial;
}

std::unique_ptr<SimulatorProcess> StartSimulator(const std::string& simulator,
                                                 const std::vector<std::string>& faults,
                                                 std::string& error) {
  std::vector<std::string> arguments = {"--rate", kNmeaRate, "--timeout", "30"};
  arguments.insert(arguments.end(), faults.begin(), faults.end());
  return SimulatorProcess::Start(simulator, arguments, error);
}

// The search opens the port, sends its query and reads: the stop comes in
// the read, once the query is out and no read has returned.
StopTrial StopInRead(const std::string& simulator, const std::string& image) {
  std::string error;
  const std::unique_ptr<SimulatorProcess> receiver = StartSimulator(simulator, {"--silent"}, error);
  if (!receiver) return StopTrial{error, 0};
  PortPlace query_out;
  std::atomic<int> reads_returned{0};
  EngineUpload* engine = nullptr;  // set before the worker starts
  const auto observer = [&](const PortEvent& event) {
    if (event.kind == PortEvent::Kind::ReadReturned) ++reads_returned;
    if (event.kind == PortEvent::Kind::WriteReturned) query_out.Reached(*engine);
  };
  EngineUpload upload(receiver->DevicePath(), kNmeaRate, image, observer);
  engine = &upload;
  upload.Start();
  return StopAfter(
      upload, "the read after the query", [&] { return query_out.WaitFor(kPlaceTimeout); },
      [&] { return reads_returned == 0; });
}

// The receiver answers the query; the upload command is sent and the
// handshake pauses 1 s before it looks for the hello byte.
StopTrial StopInPause(const std::string& simulator, const std::string& image) {
  std::string error;
  const std::unique_ptr<SimulatorProcess> receiver =
      StartSimulator(simulator, {"--hello-after", "1000"}, error);
  if (!receiver) return StopTrial{error, 0};
  EngineUpload upload(receiver->DevicePath(), kNmeaRate, image);
  upload.Start();
  return StopAfter(upload, "the handshake's pause",
                   [&] { return upload.WaitFor(Milestone::ReceiverFound, kPlaceTimeout); });
}

// The worker's query write waits on a full buffer. Once the worker has let
// go of the port, the end frame written after the stop needs room too: the
// far end starts reading again as soon as that write begins, as a real line
// that keeps sending would have made room.
StopTrial StopInWrite(const std::string& image) {
  StalledLine line;
  if (!line.Ok()) return StopTrial{"could not make a pseudo-terminal with a full buffer", 0};

  std::atomic<int> worker_writes_begun{0};
  std::atomic<int> worker_writes_returned{0};
  PortPlace write_begun;
  EngineUpload* engine = nullptr;  // set before the worker starts
  // The end frame is written by the thread that stops the upload (this
  // one); everything else by the worker.
  const std::thread::id stopper = std::this_thread::get_id();
  const auto observer = [&](const PortEvent& event) {
    if (event.kind == PortEvent::Kind::ReadReturned) return;
    const bool begins = event.kind == PortEvent::Kind::WriteBegins;
    if (std::this_thread::get_id() == stopper) {
      if (begins) line.Drain();
      return;
    }
    (begins ? worker_writes_begun : worker_writes_returned)++;
    if (begins) write_begun.Reached(*engine);
  };

  StopTrial trial;
  {
    EngineUpload upload(line.DevicePath(), kNmeaRate, image, observer);
    engine = &upload;

    // The rescue: if the stop does not end the write, the line frees up
    // after a while and the trial records how long StopUpload took.
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::thread rescue([&] {
      std::unique_lock lock(mutex);
      if (!done_cv.wait_for(lock, kPlaceTimeout + kSettle + kWriteRescue, [&] { return done; })) {
        line.Drain();
      }
    });

    upload.Start();
    // The search's query is the worker's first write.
    trial = StopAfter(
        upload, "the query's write", [&] { return write_begun.WaitFor(kPlaceTimeout); },
        [&] { return worker_writes_begun == 1 && worker_writes_returned == 0; });
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    done_cv.notify_all();
    rescue.join();
  }
  return trial;
}

}  // namespace

StopTrial MeasureStop(StopPoint point, const std::string& simulator, const std::string& image) {
  switch (point) {
    case StopPoint::Read: return StopInRead(simulator, image);
    case StopPoint::Pause: return StopInPause(simulator, image);
    case StopPoint::Write: return StopInWrite(image);
  }
  return StopTrial{"unknown stop point", 0};
}

}  // namespace bench
