#include "serial/system_clock.h"

#include <chrono>
#include <thread>

#include "serial/stop_signal.h"

uint32_t SystemClock::TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SystemClock::Sleep(uint32_t ms, const StopSignal* stop) {
  const std::chrono::milliseconds duration(ms);
  if (stop == nullptr) {
    std::this_thread::sleep_for(duration);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + duration;
  // Spurious wake-ups and Notify() calls meant for other waits only send us
  // back to sleep for the rest of the pause.
  while (!stop->Requested()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    stop->WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                      std::chrono::milliseconds(1),
                  [] { return false; });
  }
}
