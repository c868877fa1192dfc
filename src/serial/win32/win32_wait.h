#pragma once

#include <windows.h>

#include <chrono>

#include "serial/runtime/stop_wait.h"

// The one stop-aware wait under every blocking call of the Win32 backend: a
// port read, a port write and a pause. It ends when `io_event` (the event of
// an overlapped read or write) is set, when the stop is requested (at once,
// through the stop's event) or when `timeout` has passed.
//
// `io_event` null waits for the stop or the time only. Broken only when the
// wait itself failed (a handle that is no longer valid): that is an error,
// never a time-out. Whether the I/O went well is for GetOverlappedResult.
WaitResult WaitIoOrStop(HANDLE io_event, std::chrono::microseconds timeout, const StopSignal* stop);

// What an overlapped read or write moved and how its wait ended: Ready when
// the I/O completed; TimedOut or Stopped when it was cancelled at the time
// limit or on the stop, with what it had moved by then still counted; Broken
// when it failed (a port gone, a far end closed).
struct IoOutcome {
  WaitResult result = WaitResult::Broken;
  DWORD bytes = 0;
};

// An overlapped ReadFile or WriteFile on `file` (opened with
// FILE_FLAG_OVERLAPPED), waited for with WaitIoOrStop on `event` (a
// manual-reset event of the caller's). On a stop or at the time limit the
// I/O is cancelled (CancelIoEx) and waited for to its end, so the buffer is
// the caller's again on return. A cancel that fails for any reason but the
// I/O having ended already makes the outcome Broken.
IoOutcome ReadOrStop(HANDLE file, HANDLE event, void* buffer, DWORD size,
                     std::chrono::microseconds timeout, const StopSignal* stop);
IoOutcome WriteOrStop(HANDLE file, HANDLE event, const void* data, DWORD size,
                      std::chrono::microseconds timeout, const StopSignal* stop);
