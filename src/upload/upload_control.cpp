#include "upload/upload_control.h"

#include <atomic>
#include <thread>

#include "domain/upload_context.h"
#include "protocol/frames.h"

UploadControl::UploadControl(UploadState& state, Clock& clock, Feedback& feedback, Settings& settings)
    : state_(state), clock_(clock), feedback_(feedback), settings_(settings) {}

UploadControl::~UploadControl() {
  std::unique_ptr<TCOMThread> worker;
  {
    std::lock_guard lock(mutex_);
    worker = std::move(Worker);
  }
  // Stops and joins: a worker still running touches nothing after this.
  worker.reset();
}

void UploadControl::StartUpload() {
  StopUpload();
  ReapWorker();
  std::lock_guard lock(mutex_);
  state_.LastOutcome = UploadOutcome::Running;
  state_.UploadIdle = false;
  Worker = std::make_unique<TCOMThread>(
      state_, clock_, feedback_, settings_, [this](const StopSignal& stop) { return FinishRun(stop); },
      [this] { WorkerEnded(); });
}

void UploadControl::StopUpload() {
  TCOMThread* worker = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (state_.UploadIdle) return;
    worker = Worker.get();
    // Under the lock: the worker's own last step sees the stop and leaves
    // the upload to AbortUpload.
    worker->Stop();
  }
  worker->Join();
  AbortUpload();
  feedback_.ShowProgress(1);
}

void UploadControl::ReapWorker() {
  std::unique_ptr<TCOMThread> old;
  {
    std::lock_guard lock(mutex_);
    old = std::move(Worker);
  }
  // A worker that made the upload idle itself (an error reply) may still be
  // on its way out; it must not run its last steps into the next run.
  if (old) {
    old->Stop();
    old->Join();
  }
}

void UploadControl::SendEndFrameWithinLimit() {
  StopSignal give_up;
  std::atomic<bool> sent{false};
  std::thread timer([&] {
    if (!give_up.WaitFor(end_frame_time_limit_, [&] { return sent.load(); })) give_up.Request();
  });
  UploadContext ctx{state_, clock_, feedback_, settings_, &give_up};
  try {
    SendEndFrame(ctx);
  } catch (const UploadStopped&) {
    // The line took no bytes in time; the rest of the frame is dropped.
  }
  sent = true;
  give_up.Notify();
  timer.join();
}

void UploadControl::AbortUpload() {
  UploadContext ctx{state_, clock_, feedback_, settings_, nullptr};
  if (state_.RepairMode) state_.RepairMode = false;
  // Whatever phase the run was in, the receiver is told the transfer is over.
  SendEndFrameWithinLimit();
  ctx.Report("Transfer teminated by user");
  state_.ImageStream.Close();
  {
    std::lock_guard lock(mutex_);
    state_.LastOutcome = UploadOutcome::Terminated;
    state_.UploadIdle = true;
  }
  feedback_.Notify(UploadEnded{UploadOutcome::Terminated});
  idle_cv_.notify_all();
}

bool UploadControl::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_cv_.wait_for(lock, timeout, [&] {
    return state_.UploadIdle && (Worker == nullptr || Worker->Finished());
  });
}

bool UploadControl::FinishRun(const StopSignal& stop) {
  std::lock_guard lock(mutex_);
  if (stop.Requested()) return false;
  state_.UploadIdle = true;
  return true;
}

void UploadControl::WorkerEnded() {
  { std::lock_guard lock(mutex_); }
  idle_cv_.notify_all();
}
