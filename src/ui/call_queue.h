#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

class StopSignal;

// Calls that the upload worker makes on the windows, run on the
// user-interface thread one at a time and in the order they were made.
// The worker never waits for painting: a posted call returns at once. Only
// a call whose answer the worker needs (RunAndWait) makes it wait, and that
// wait ends at once when the worker's stop is requested, because the
// user-interface thread may at that moment be stopping the worker itself.
class UiCallQueue : public QObject {
  Q_OBJECT

 public:
  // Belongs to the thread that creates it: the user-interface thread.
  explicit UiCallQueue(QObject* parent = nullptr);

  bool OnUiThread() const;

  // Queues `call` for the user-interface thread.
  void Post(std::function<void()> call);

  // On the user-interface thread: runs every call still queued, so that a
  // call made here afterwards comes after them.
  void RunPending();

  // Runs `call` on the user-interface thread after every earlier call: at
  // once when called there (the queued calls first), queued otherwise.
  void RunInOrder(std::function<void()> call);

  // Runs `call` on the user-interface thread after every earlier call and
  // waits until it has run. Once `stop` is requested the wait ends and
  // `call` will never run. Returns whether it ran. On the user-interface
  // thread itself it runs the queued calls and then `call`, at once.
  bool RunAndWait(std::function<void()> call, const StopSignal* stop);

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};
