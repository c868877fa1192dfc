#pragma once

#include <chrono>

class StopSignal;

// What a stop-aware wait of a platform backend ended on: the device was
// ready (or its I/O done), the time was up, the stop came, or the device has
// hung up or failed.
enum class WaitResult { Ready, TimedOut, Stopped, Broken };

inline constexpr std::chrono::microseconds kNoTimeLimit{-1};

// Lets `timeout` pass, or less when the stop comes first (kNoTimeLimit:
// until the stop; with no stop either, not at all).
void PauseOrStop(std::chrono::microseconds timeout, const StopSignal* stop);

// The one wait under the pause: until the stop or `timeout` (kNoTimeLimit:
// none), maybe ending early (a signal, a tick); Broken when the wait itself
// failed, and at once when there is neither a stop nor a limit (nothing
// could end it). Each platform's wait file gives it, on the same wait as its
// port reads and writes.
WaitResult WaitForStop(std::chrono::microseconds timeout, const StopSignal* stop);
