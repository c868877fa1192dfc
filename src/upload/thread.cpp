#include "upload/thread.h"

#include <string>

#include "domain/feedback.h"
#include "domain/port_operations.h"
#include "domain/upload_context.h"
#include "protocol/discovery.h"
#include "protocol/handshake.h"
#include "protocol/transfer.h"

TCOMThread::TCOMThread(UploadState& state, Clock& clock, Feedback& feedback, Settings& settings,
                       FinishRun finish, Ended ended, uint32_t hold_line_ms)
    : state_(state),
      clock_(clock),
      feedback_(feedback),
      settings_(settings),
      finish_(std::move(finish)),
      ended_(std::move(ended)),
      hold_line_ms_(hold_line_ms),
      thread_([this] { Execute(); }) {}

TCOMThread::~TCOMThread() {
  Stop();
  Join();
}

void TCOMThread::Join() {
  if (thread_.joinable()) thread_.join();
}

// One run, top to bottom: find the receiver, put it into upload mode and
// send the image, then end the run unless a stop has taken it over. A stop unwinds from wherever the worker is
// (UploadStopped); whoever stopped it cleans up.
void TCOMThread::Execute() {
  UploadContext ctx{state_, clock_, feedback_, settings_, &stop_};
  try {
    // The receiver is still to read the end frame the stop before wrote at
    // its rate: a search that set the line to another one now would turn
    // it into noise and leave the receiver in upload mode.
    if (hold_line_ms_ > 0) Pause(ctx, hold_line_ms_);
    if (!FindReceiver(ctx)) {
      state_.LastOutcome = UploadOutcome::NoReceiver;
    } else if (const UploadMode mode = EnterUploadMode(ctx); mode == umNone) {
      state_.LastOutcome = UploadOutcome::NoUploadMode;
    } else {
      // The name is read now, after the handshake: a change made during the
      // search counts.
      const std::string file_name = ctx.ImageFile();
      SendImage(ctx, file_name, mode);
    }
    if (finish_(stop_)) feedback_.Notify(UploadEnded{state_.LastOutcome.load(), state_.EndFrameSent.load()});
  } catch (const UploadStopped&) {
  }
  finished_.store(true, std::memory_order_release);
  ended_();
}
