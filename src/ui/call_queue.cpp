#include "ui/call_queue.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>

#include "serial/stop_signal.h"

UiCallQueue::UiCallQueue(QObject* parent) : QObject(parent) {}

bool UiCallQueue::OnUiThread() const { return QThread::currentThread() == thread(); }

void UiCallQueue::Post(std::function<void()> call) {
  bool first;
  {
    std::lock_guard lock(mutex_);
    first = calls_.empty();
    calls_.push_back(std::move(call));
  }
  // One wake-up per batch: whoever empties the queue runs everything that
  // came in meanwhile.
  if (first) QMetaObject::invokeMethod(this, [this] { RunPending(); }, Qt::QueuedConnection);
}

void UiCallQueue::RunPending() {
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty()) return;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
  }
}

namespace {

// One answer handed from the user-interface thread to a waiting worker. The
// user-interface side runs the call and wakes the worker under `mutex`; the
// worker marks the hand-over abandoned under the same mutex before it
// leaves, so a call still queued after a stop never runs, and the worker's
// stop signal is never touched after the worker has gone.
struct Handover {
  std::mutex mutex;
  std::condition_variable done_cv;
  std::atomic<bool> done{false};
  bool abandoned = false;
};

}  // namespace

void UiCallQueue::RunInOrder(std::function<void()> call) {
  if (OnUiThread()) {
    RunPending();
    call();
  } else {
    Post(std::move(call));
  }
}

bool UiCallQueue::RunAndWait(std::function<void()> call, const StopSignal* stop) {
  if (OnUiThread()) {
    RunInOrder(std::move(call));
    return true;
  }
  auto handover = std::make_shared<Handover>();
  Post([handover, call = std::move(call), stop] {
    std::lock_guard lock(handover->mutex);
    if (handover->abandoned) return;
    call();
    handover->done.store(true, std::memory_order_release);
    handover->done_cv.notify_all();
    if (stop != nullptr) stop->Notify();
  });
  const auto done = [&handover] { return handover->done.load(std::memory_order_acquire); };
  if (stop != nullptr) {
    stop->Wait(done);
  } else {
    std::unique_lock lock(handover->mutex);
    handover->done_cv.wait(lock, done);
  }
  std::lock_guard lock(handover->mutex);
  handover->abandoned = true;
  return done();
}
