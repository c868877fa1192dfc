#include "upload/thread.h"

#include "upload/upload_context.h"
#include "upload/upload_control.h"

TCOMThread::TCOMThread(UploadControl& control)
    : control_(control), thread_([this] { Execute(); }) {}

TCOMThread::~TCOMThread() {
  Stop();
  Join();
}

void TCOMThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void TCOMThread::Execute() {
  try {
    if (control_.FindReceiverStep(stop_)) control_.RunUpload(stop_);
    // The last lines of the run on the screen before the upload is idle.
    control_.RepaintStep(stop_);
    control_.FinishStep(stop_);
  } catch (const UploadStopped&) {
    // Stopped: whoever stopped us cleans up; nothing more is touched here.
  }
  finished_.store(true, std::memory_order_release);
  control_.WorkerEnded();
}
