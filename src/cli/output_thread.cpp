/*
 * Post queues callables under the mutex, and Run takes them off in order on the thread the
 * constructor starts. Finish, which the destructor also calls, lets Run empty the queue before it
 * joins the thread.
 */
#include "cli/output_thread.h"

#include <utility>

OutputThread::OutputThread() : thread_([this] { Run(); }) {}

OutputThread::~OutputThread() { Finish(); }

void OutputThread::Post(std::function<void()> write) {
  {
    std::lock_guard lock(mutex_);
    if (!finished_) {
      queue_.push_back(std::move(write));
      posted_.notify_one();
      return;
    }
  }
  write();
}

void OutputThread::Finish() {
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    finishing_ = true;
    posted_.notify_one();
  }
  thread_.join();
}

void OutputThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    posted_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
    if (queue_.empty()) {
      // Finishing, and nothing left: from here on posts run on their own thread.
      finished_ = true;
      return;
    }
    std::function<void()> write = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while the callable runs, so a blocked write does not block Post.
    lock.unlock();
    write();
    lock.lock();
  }
}
