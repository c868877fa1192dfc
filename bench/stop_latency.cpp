#include "stop_latency.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine_upload.h"
#include "observed_serial_device.h"
#include "simulator_process.h"
#include "stalled_line.h"

namespace bench {

namespace {

using std::chrono::milliseconds;

// How long after the last message before the wait the stop comes: well
// inside a 1.5 s read or a 1 s pause, and long enough that the worker has
// certainly begun the wait.
constexpr milliseconds kSettle{300};
constexpr milliseconds kMessageTimeout{5000};
// A write that a stop does not end would hold StopUpload for ever: the far
// end reads again at the latest this long after the trial's own waits could
// have ended, and the trial records the seconds StopUpload took.
constexpr milliseconds kWriteRescue{2000};

const std::string kStopMessage = "Transfer teminated by user";

// The message before the stop's own, which tells where the worker was.
std::string MessageBeforeStop(const std::vector<std::string>& messages) {
  if (messages.size() < 2 || messages.back() != kStopMessage) return {};
  return messages[messages.size() - 2];
}

// Waits for `message` (by its beginning), lets the worker settle into its
// wait, stops it, and checks that nothing was logged between. `in_place`,
// when given, tells just before the stop whether the worker is waiting
// where the trial means it to.
StopTrial StopAfter(EngineUpload& upload, const std::string& message,
                    const std::function<bool()>& in_place = {}) {
  StopTrial trial;
  if (!upload.WaitFor(message, kMessageTimeout)) {
    trial.problem = "no \"" + message + "\" message";
    return trial;
  }
  std::this_thread::sleep_for(kSettle);
  const bool placed = !in_place || in_place();
  trial.milliseconds = upload.Stop().count();
  const std::string before = MessageBeforeStop(upload.Messages());
  if (before.compare(0, message.size(), message) != 0) {
    trial.problem = "the worker had moved on: \"" + before + "\" came before the stop";
  } else if (!placed) {
    trial.problem = "the worker was not waiting where the trial meant it to";
  }
  return trial;
}

StopTrial StopWithSimulator(const std::string& simulator, const std::vector<std::string>& faults,
                            const std::string& image, const std::string& message) {
  std::vector<std::string> arguments = {"--rate", kNmeaRate, "--timeout", "30"};
  arguments.insert(arguments.end(), faults.begin(), faults.end());
  std::string error;
  std::unique_ptr<SimulatorProcess> receiver = SimulatorProcess::Start(simulator, arguments, error);
  if (!receiver) return StopTrial{error, 0};
  EngineUpload upload(receiver->DevicePath(), kNmeaRate, image);
  upload.Watch(message);
  upload.Start();
  return StopAfter(upload, message);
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
  };

  StopTrial trial;
  {
    EngineUpload upload(line.DevicePath(), kNmeaRate, image, observer);
    const std::string opened = "Port " + line.DevicePath() + " opened";
    upload.Watch(opened);

    // The rescue: if the stop does not end the write, the line frees up
    // after a while and the trial records how long StopUpload took.
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::thread rescue([&] {
      std::unique_lock lock(mutex);
      if (!done_cv.wait_for(lock, kMessageTimeout + kSettle + kWriteRescue, [&] { return done; })) {
        line.Drain();
      }
    });

    upload.Start();
    // The search's query is the worker's first write.
    trial = StopAfter(upload, opened,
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
    case StopPoint::Read:
      // The search opens the port, sends its query and reads.
      return StopWithSimulator(simulator, {"--silent"}, image, "Port ");
    case StopPoint::Pause:
      // The receiver answers the query; the upload command is sent and the
      // handshake pauses 1 s before it looks for the hello byte.
      return StopWithSimulator(simulator, {"--hello-after", "1000"}, image,
                               "OK, Communicated with GPS at ");
    case StopPoint::Write:
      return StopInWrite(image);
  }
  return StopTrial{"unknown stop point", 0};
}

}  // namespace bench
