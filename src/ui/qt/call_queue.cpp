/*
 * Carries calls from other threads to the thread this object lives in: a mutex guards the queue,
 * and a queued Qt event drains it there.
 */
#include "ui/qt/call_queue.h"

#include <QThread>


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
    // Runs with the mutex released, so that a call may itself post or drain calls without
    // deadlocking.
    call();
  }
}

void UiCallQueue::RunInOrder(std::function<void()> call) {
  if (OnUiThread()) {
    RunPending();
    call();
  } else {
    Post(std::move(call));
  }
}

