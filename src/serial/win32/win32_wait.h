#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

#include "serial/runtime/stop_wait.h"

// The one stop-aware wait under every blocking call of the Win32 backend: a
// port read, a port write and a pause. It ends when `io_event` (the event of
// an overlapped read or write) is set, when the stop is requested (at once,
// through the stop's event) or when `timeout` has passed.
//
// `io_event` null waits for the stop or the time only; with neither a stop
// nor a limit nothing could end it, and it is Broken at once. Broken also
// when the wait itself failed (a handle that is no longer valid): that is an
// error, never a time-out. Whether the I/O went well is for
// GetOverlappedResult.
WaitResult WaitIoOrStop(HANDLE io_event, std::chrono::microseconds timeout, const StopSignal* stop);

// What an overlapped read or write moved and how its wait ended: Ready when
// the I/O completed; TimedOut or Stopped when it was cancelled at the time
// limit or on the stop, with what it had moved by then still counted; Broken
// when it failed (a port gone, a far end closed).
struct IoOutcome {
  WaitResult result = WaitResult::Broken;
  DWORD bytes = 0;
};

// Whether the port is still there, asked while an I/O waits: a driver may
// keep an I/O pending on an adapter that has been pulled out.
using PortThere = std::function<bool()>;
// How often a waiting I/O asks it.
inline constexpr std::chrono::milliseconds kPortLookInterval{100};
// How long a cancelled I/O is given to end. A driver that has not ended it
// by then will not: the outcome is Broken, and the I/O's record and bytes
// are left to the system, which may still write into them.
inline constexpr std::chrono::milliseconds kCancelBound{200};

// An overlapped ReadFile or WriteFile on `file` (opened with
// FILE_FLAG_OVERLAPPED), waited for with WaitIoOrStop on `event` (a
// manual-reset event of the caller's), asking `port_there` (when given)
// every kPortLookInterval: Broken as soon as it says no. On a stop, at the
// time limit or on a port gone the I/O is cancelled (CancelIoEx) and its end
// waited for within kCancelBound, so the buffer is the caller's again on
// return. A cancel that fails for any reason but the I/O having ended
// already makes the outcome Broken.
IoOutcome ReadOrStop(HANDLE file, HANDLE event, void* buffer, DWORD size,
                     std::chrono::microseconds timeout, const StopSignal* stop,
                     const PortThere& port_there = {});
IoOutcome WriteOrStop(HANDLE file, HANDLE event, const void* data, DWORD size,
                      std::chrono::microseconds timeout, const StopSignal* stop,
                      const PortThere& port_there = {});

// The end of an I/O begun on `overlapped`, waited for within `bound`: true
// and what it moved once it has ended (GetOverlappedResult's result and
// error then stand), false when it is still pending at the bound.
bool IoEnded(HANDLE file, OVERLAPPED& overlapped, std::chrono::milliseconds bound, BOOL& result, DWORD& bytes);
