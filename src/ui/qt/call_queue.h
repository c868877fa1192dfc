#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

// Calls that the upload worker makes on the windows, run on the
// user-interface thread one at a time and in the order they were made.
// The worker never waits for the windows: a posted call returns at once.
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


 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};
