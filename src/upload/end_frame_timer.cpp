/*
 * Runs one thread that sleeps until armed, then requests the give-up signal unless Done() arrives
 * within the limit.
 */
#include "upload/end_frame_timer.h"

EndFrameTimer::EndFrameTimer() : thread_([this] { Watch(); }) {}

EndFrameTimer::~EndFrameTimer() {
  Done();
  thread_.join();
}

void EndFrameTimer::Arm(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(mutex_);
    limit_ = limit;
    armed_ = true;
  }
  changed_.notify_all();
}

void EndFrameTimer::Done() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
}

void EndFrameTimer::Watch() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return armed_ || done_; });
  // Done() without Arm() also ends the wait, so the destructor can join a timer that never ran.
  if (done_) return;
  if (!changed_.wait_for(lock, limit_, [&] { return done_; })) give_up_.Request();
}
