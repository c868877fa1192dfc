#include "upload/upload_control.h"

#include <atomic>
#include <thread>

#include "protocol/discovery.h"
#include "protocol/frames.h"
#include "protocol/handshake.h"
#include "protocol/transfer.h"
#include "upload/upload_context.h"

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

UploadContext UploadControl::WorkerContext(const StopSignal& stop) {
  return UploadContext{state_, clock_, feedback_, settings_, &stop};
}

void UploadControl::StartUpload() {
  StopUpload();
  ReapWorker();
  std::lock_guard lock(mutex_);
  state_.LastOutcome = UploadOutcome::Running;
  state_.UploadIdle = false;
  Worker = std::make_unique<TCOMThread>(*this);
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
  UploadContext ctx = WorkerContext(give_up);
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
  idle_cv_.notify_all();
  ctx.RepaintLog();
}

bool UploadControl::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_cv_.wait_for(lock, timeout, [&] {
    return state_.UploadIdle && (Worker == nullptr || Worker->Finished());
  });
}

bool UploadControl::FindReceiverStep(const StopSignal& stop) {
  UploadContext ctx = WorkerContext(stop);
  const bool found = FindReceiver(ctx);
  if (!found) state_.LastOutcome = UploadOutcome::NoReceiver;
  return found;
}

void UploadControl::RunUpload(const StopSignal& stop) {
  UploadContext ctx = WorkerContext(stop);
  const UploadMode mode = EnterUploadMode(ctx);
  if (mode == umNone) {
    state_.LastOutcome = UploadOutcome::NoUploadMode;
    return;
  }
  // The name is read now, after the handshake: a change made during the
  // search counts.
  const std::string file_name = ctx.FileName();
  SendImage(ctx, file_name, mode);
}

void UploadControl::RepaintStep(const StopSignal& stop) { WorkerContext(stop).RepaintLog(); }

void UploadControl::FinishStep(const StopSignal& stop) {
  std::lock_guard lock(mutex_);
  if (stop.Requested()) return;
  state_.UploadIdle = true;
}

void UploadControl::WorkerEnded() {
  { std::lock_guard lock(mutex_); }
  idle_cv_.notify_all();
}
