#include "serial/wait_until_sent.h"

#include <algorithm>
#include <optional>

#include "serial/line_time.h"
#include "serial/runtime/stop_signal.h"
#include "serial/runtime/stop_wait.h"

const WaitTime& RealWaitTime() {
  static const WaitTime real{[] { return std::chrono::steady_clock::now(); }, PauseOrStop};
  return real;
}

LineResult WaitUntilSent(const OutputQueueQuery& query, uint32_t rate,
                         std::chrono::steady_clock::time_point line_free_at, const StopSignal* stop,
                         const WaitTime& time) {
  using std::chrono::microseconds;
  using Transmitter = OutputQueueState::Transmitter;
  // Asked this often when only a port that goes away can change the answer.
  constexpr microseconds kLook(20'000);
  std::optional<std::chrono::steady_clock::time_point> give_up;
  for (;;) {
    if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
    const OutputQueueState state = query();
    if (state.kind == OutputQueueState::Kind::Gone) return LineResult::Broken;
    const bool holding = state.kind == OutputQueueState::Kind::Holding;
    if (holding && state.bytes == 0 && state.transmitter == Transmitter::Empty) return LineResult::Done;
    const auto now = time.now();
    // What left the queue before now is out by the time its line time is up
    // and the margin has passed, whatever the UART or the adapter says, and
    // however little the driver knows of it.
    if (!give_up) {
      give_up = (state.bytes > 0 ? std::max(now + LineTime(state.bytes, rate), line_free_at) : line_free_at) +
                kDrainMargin;
    }
    const auto left = std::chrono::ceil<microseconds>(*give_up - now);
    if (left.count() <= 0) return LineResult::Done;
    // While the driver's answer can change, sleep about as long as its
    // queue takes at the line's rate, in steps of at most 20 ms so that the
    // end is noticed soon. The step is sized in microseconds: a frame's last
    // bytes take well under a millisecond at 115200 baud, and a whole
    // millisecond for each would cost a real line several percent of its
    // throughput.
    const bool answer_can_change = holding && (state.bytes > 0 || state.transmitter == Transmitter::Shifting);
    const microseconds step =
        answer_can_change ? std::clamp<microseconds>(LineTime(std::max<uint64_t>(state.bytes, 1), rate),
                                                     microseconds(50), kLook)
                          : kLook;
    time.pause(std::min(step, left), stop);
  }
}
