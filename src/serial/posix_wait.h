#pragma once

#include <chrono>

class StopSignal;

// The one stop-aware wait under every blocking call of the POSIX backend: a
// port read, a port write, a drain and a pause. It ends when the descriptor
// is ready for `events`, when the stop is requested (at once, through the
// stop's wake-up descriptor) or when `timeout` has passed.
enum class WaitResult { Ready, TimedOut, Stopped, Broken };

inline constexpr std::chrono::microseconds kNoTimeLimit{-1};

// `fd` < 0 waits for the stop or the time only. Broken when the descriptor
// has hung up or failed; TimedOut also after an interrupted wait, so callers
// that need the whole time measure it themselves.
WaitResult WaitReadyOrStop(int fd, short events, std::chrono::microseconds timeout,
                           const StopSignal* stop);

// Lets `timeout` pass, or less when the stop comes first (kNoTimeLimit:
// until the stop).
void PauseOrStop(std::chrono::microseconds timeout, const StopSignal* stop);
