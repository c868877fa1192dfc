#include "upload/upload_control.h"

#include <algorithm>
#include <exception>
#include <string>

#include "domain/port_operations.h"
#include "domain/upload_context.h"
#include "protocol/frames.h"
#include "protocol/handshake.h"
#include "serial/runtime/clock.h"
#include "serial/line_time.h"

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

bool UploadControl::StartUpload() {
  StopUpload();
  ReapWorker();
  // An Escape pressed while no transfer could take it (idle, or after the
  // last block of the run before) is no wish to end this run.
  settings_.EscapePressed();
  // A run stopped just now (a second Send, a Terminate and a Send): its end
  // frame may have left the port without having reached the receiver yet
  // (a pseudo-terminal, an adapter's buffer). The line keeps its rate for
  // the frame's margin before the new search sets another.
  uint32_t hold_line_ms = 0;
  if (stop_end_frame_sent_) {
    const uint32_t since = clock_.TickCount() - stop_end_frame_at_;
    const auto margin = static_cast<uint32_t>(kEndFrameMargin.count());
    if (since < margin) hold_line_ms = margin - since;
    stop_end_frame_sent_ = false;
  }
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    const UploadOutcome before = state_.LastOutcome;
    state_.LastOutcome = UploadOutcome::Running;
    state_.UploadCommandSent = false;
    state_.EndFrameSent = true;
    state_.Ending = RunEnding::Open;
    state_.UploadIdle = false;
    try {
      end_frame_timer_ = std::make_unique<EndFrameTimer>();
      Worker = std::make_unique<TCOMThread>(
          state_, clock_, feedback_, settings_,
          [this](const StopSignal& stop) { return FinishRun(stop); }, [this] { WorkerEnded(); },
          hold_line_ms);
    } catch (const std::exception& error) {
      // No worker runs, so nothing else would ever make the upload idle, and
      // a later Terminate would find a run without its worker.
      Worker.reset();
      end_frame_timer_.reset();
      state_.LastOutcome = before;
      state_.UploadIdle = true;
      failure = error.what();
    }
  }
  if (failure.empty()) return true;
  idle_cv_.notify_all();
  UploadContext ctx{state_, clock_, feedback_, settings_, nullptr};
  ctx.Report("Cannot start the upload: " + failure);
  return false;
}

void UploadControl::StopUpload() {
  TCOMThread* worker = nullptr;
  bool stopped = false;
  {
    std::lock_guard lock(mutex_);
    if (state_.UploadIdle) return;
    worker = Worker.get();
    RunEnding open = RunEnding::Open;
    stopped = state_.Ending.compare_exchange_strong(open, RunEnding::ByStop);
    // Under the lock: the worker's own last step sees the stop and leaves
    // the upload to AbortUpload.
    if (stopped) worker->Stop();
  }
  // Once the final frame's reply is in, the run ends by itself: its end
  // frame and outcome follow within the frame's time, and the stop waits
  // for them.
  worker->Join();
  if (!stopped) return;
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

bool UploadControl::SendEndFrameWithinLimit() {
  // Once the upload command has gone out the receiver may listen at
  // 115200 whatever rate the search or the handshake left on the line: an
  // end frame at the NMEA rate would leave it in upload mode, and the next
  // search would find nobody. Before the command, the line stays as it is.
  const bool to_upload_line = state_.UploadCommandSent;
  const bool switch_first = to_upload_line && state_.LineRate != kUploadLine.rate;
  // The end frame's six bytes go to the port at once unless the line is
  // stuck; a port whose rate is not known yet (0) counts at the slowest
  // search rate. A switch to 115200 first lets the bytes still on their way
  // leave (the upload command) and waits for the port's confirmation (a
  // network server's answer) as well. Whatever the line does, the stop
  // returns within kStopLimit.
  constexpr uint64_t kEndFrameBytes = 6;
  const uint32_t rate = to_upload_line ? kUploadLine.rate : state_.LineRate;
  std::chrono::milliseconds limit =
      std::chrono::ceil<std::chrono::milliseconds>(LineTime(kEndFrameBytes, rate)) + kEndFrameMargin;
  if (switch_first) {
    limit += std::chrono::ceil<std::chrono::milliseconds>(state_.Port.LineTimeLeft()) + kDrainMargin +
             state_.Port.Abilities().settings_answer;
  }
  limit = std::min(limit, kStopLimit);

  // Made when the run started: nothing here can fail for want of a
  // descriptor or a thread.
  EndFrameTimer& timer = *end_frame_timer_;
  timer.Arm(limit);
  UploadContext ctx{state_, clock_, feedback_, settings_, &timer.GiveUp()};
  bool end_frame_sent = false;
  try {
    end_frame_sent = EndUploadMode(ctx);
  } catch (const UploadStopped&) {
    // The line took no bytes in time; the rest of the frame is dropped.
  }
  timer.Done();
  return end_frame_sent;
}

void UploadControl::AbortUpload() {
  UploadContext ctx{state_, clock_, feedback_, settings_, nullptr};
  if (state_.RepairMode) state_.RepairMode = false;
  // Whatever phase the run was in, the receiver is told the transfer is over.
  const bool end_frame_sent = SendEndFrameWithinLimit();
  stop_end_frame_sent_ = true;
  stop_end_frame_at_ = clock_.TickCount();
  ctx.Report("Transfer teminated by user");
  state_.ImageStream.Close();
  {
    std::lock_guard lock(mutex_);
    state_.LastOutcome = UploadOutcome::Terminated;
    state_.UploadIdle = true;
  }
  feedback_.Notify(UploadEnded{UploadOutcome::Terminated, end_frame_sent});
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
