#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "domain/feedback.h"
#include "domain/settings.h"
#include "domain/upload_state.h"
#include "upload/end_frame_timer.h"
#include "upload/thread.h"

class Clock;

// The start and stop paths of uploads, on the user-interface thread. At
// most one worker runs at a time; a stop and the worker's own end exclude
// each other, so exactly one of them ends each run.
class UploadControl {
 public:
  UploadControl(UploadState& state, Clock& clock, Feedback& feedback, Settings& settings);
  // A worker still running is stopped without the clean-up: at program end
  // the front end runs StopUpload itself first when it wants the end frame.
  ~UploadControl();
  UploadControl(const UploadControl&) = delete;
  UploadControl& operator=(const UploadControl&) = delete;

  // Send, once its checks have passed: stops a running upload (as
  // Terminate does), then starts a new worker, with what its stop will need
  // made beforehand. False when they could not be made (the system out of
  // descriptors or threads): the failure is reported and the upload stays
  // idle.
  bool StartUpload();
  // Terminate: while an upload runs, stops the worker at once, then
  // AbortUpload and progress 1; once the run's final frame has been
  // answered, waits for the run's own end instead. Returns only when the
  // worker can touch nothing any more. Does nothing when idle. Makes no descriptor or
  // thread: the end frame goes out when the system has run out of them.
  void StopUpload();
  // Waits until the upload is idle; false when the time ran out.
  bool WaitIdle(std::chrono::milliseconds timeout);

  // Terminate gives the end-of-transfer frame its line time and this
  // margin, then goes on: a line that takes none (a stalled adapter, a
  // network server that never reads) must not hold up the stop.
  static constexpr std::chrono::milliseconds kEndFrameMargin{100};
  // The most a stop's end frame may take, a switch to 115200 first
  // included (a network server's answer to it takes a round trip): what is
  // left of half a second is the port's close.
  static constexpr std::chrono::milliseconds kStopLimit{350};


 private:
  // The worker's last step: the upload becomes idle unless a stop got there
  // first; true when it did.
  bool FinishRun(const StopSignal& stop);
  // Wakes WaitIdle once the worker has returned.
  void WorkerEnded();
  // After a stop: the end-of-transfer frame, the message, the file closed,
  // the upload idle.
  void AbortUpload();
  // True when the end frame went out.
  bool SendEndFrameWithinLimit();
  // Joins a worker that has stopped or is about to; used when an earlier run
  // made itself idle (an error reply) before its worker ended.
  void ReapWorker();

  UploadState& state_;
  Clock& clock_;
  Feedback& feedback_;
  Settings& settings_;

  std::mutex mutex_;  // the stop and the worker's own end exclude each other
  std::condition_variable idle_cv_;
  std::unique_ptr<TCOMThread> Worker;
  // The running upload's stop bound, made with its worker.
  std::unique_ptr<EndFrameTimer> end_frame_timer_;
  // When the last stop wrote its end frame, for the next run to leave the
  // line alone until the receiver has had the margin to read it.
  bool stop_end_frame_sent_ = false;
  uint32_t stop_end_frame_at_ = 0;
};
