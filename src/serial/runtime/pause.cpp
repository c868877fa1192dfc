#include <thread>

#include "serial/runtime/deadline.h"
#include "serial/runtime/stop_signal.h"
#include "serial/runtime/stop_wait.h"

void PauseOrStop(std::chrono::microseconds timeout, const StopSignal* stop) {
  const Deadline end = timeout.count() < 0 ? Deadline::Never() : Deadline::After(timeout);
  for (;;) {
    const std::chrono::microseconds left = end.Left();
    if (left.count() == 0) return;
    switch (WaitForStop(left, stop)) {
      case WaitResult::Stopped: return;
      case WaitResult::Broken:
        // A wait that fails cannot be waited out: without a limit the pause
        // ends as a stop would; with one, the rest is slept, not spun.
        if (left.count() > 0) std::this_thread::sleep_for(left);
        return;
      case WaitResult::Ready:
      case WaitResult::TimedOut:
        break;  // a wait that ended early is sent back for the rest
    }
  }
}
