#include "serial/wait_until_sent.h"

#include <algorithm>
#include <optional>

#include "serial/line_time.h"
#include "serial/runtime/stop_signal.h"
#include "serial/runtime/stop_wait.h"

LineResult WaitUntilSent(const OutputQueueQuery& query, uint32_t rate,
                         std::chrono::steady_clock::time_point line_free_at, const StopSignal* stop) {
  using std::chrono::microseconds;
  using SteadyClock = std::chrono::steady_clock;
  std::optional<SteadyClock::time_point> give_up;
  for (;;) {
    if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
    const OutputQueueState state = query();
    if (state.kind == OutputQueueState::Kind::Gone) return LineResult::Broken;
    const auto now = SteadyClock::now();
    if (state.kind == OutputQueueState::Kind::CannotTell) {
      const auto left = std::chrono::ceil<microseconds>(line_free_at + kDrainMargin - now);
      if (left.count() <= 0) return LineResult::Done;
      PauseOrStop(left, stop);
      continue;
    }
    if (state.bytes == 0 && !state.shifting) return LineResult::Done;
    // What left the queue before now is out by the time its line time is up
    // and the margin has passed, whatever the UART or the adapter says.
    if (!give_up) {
      give_up = (state.bytes > 0 ? std::max(now + LineTime(state.bytes, rate), line_free_at) : line_free_at) +
                kDrainMargin;
    }
    const auto left = std::chrono::ceil<microseconds>(*give_up - now);
    if (left.count() <= 0) return LineResult::Done;
    // Sleep about as long as the queue takes at the line's rate, in steps of
    // at most 20 ms so that the end is noticed soon. The step is sized in
    // microseconds: a frame's last bytes take well under a millisecond at
    // 115200 baud, and a whole millisecond for each would cost a real line
    // several percent of its throughput.
    const microseconds step = std::clamp<microseconds>(LineTime(std::max<uint64_t>(state.bytes, 1), rate),
                                                       microseconds(50), microseconds(20'000));
    PauseOrStop(std::min(step, left), stop);
  }
}
