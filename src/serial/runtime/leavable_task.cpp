/*
 * Hands the work to a detached thread, then polls a shared flag until the work ends, the stop is
 * requested or the deadline passes.
 */
#include "serial/runtime/leavable_task.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "serial/runtime/stop_signal.h"
#include "serial/runtime/stop_wait.h"

namespace {

// How often the wait looks whether the work has ended; a stop ends it at once.
constexpr std::chrono::microseconds kLook{2000};

}  // namespace

TaskEnd RunLeavable(std::function<void()> work, const Deadline& deadline, const StopSignal* stop) {
  // Shared with the thread, so both outlive this call when it returns before the work has ended.
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto task = std::make_shared<std::function<void()>>(std::move(work));
  try {
    std::thread([task, done] {
      (*task)();
      done->store(true, std::memory_order_release);
    }).detach();
  } catch (const std::system_error&) {
    (*task)();
    return TaskEnd::Done;
  }
  for (;;) {
    if (done->load(std::memory_order_acquire)) return TaskEnd::Done;
    if (stop != nullptr && stop->Requested()) return TaskEnd::Stopped;
    const std::chrono::microseconds left = deadline.Left();
    if (left.count() == 0) return TaskEnd::TimedOut;
    // Without a limit `left` is -1, which min would pick over 2000: the pause would then miss the
    // work's end.
    PauseOrStop(left.count() < 0 ? kLook : std::min(left, kLook), stop);
  }
}
