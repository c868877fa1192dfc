#pragma once

#include <chrono>

#include "serial/runtime/stop_wait.h"

// The one stop-aware wait under every blocking call of the POSIX backend: a
// port read, a port write, a drain and a pause. It ends when the descriptor
// is ready for `events`, when the stop is requested (at once, through the
// stop's wake-up descriptor) or when `timeout` has passed.
//
// `fd` < 0 waits for the stop or the time only (with neither, Broken at
// once: nothing could end it). Broken when the descriptor
// has hung up or failed; TimedOut also after an interrupted wait, so callers
// that need the whole time measure it themselves.
WaitResult WaitReadyOrStop(int fd, short events, std::chrono::microseconds timeout,
                           const StopSignal* stop);
