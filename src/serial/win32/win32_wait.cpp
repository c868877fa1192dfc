#include "serial/win32/win32_wait.h"

#include "serial/runtime/stop_signal.h"

namespace {

// Whole milliseconds, rounded up so that a wait never ends a hair early.
DWORD WaitMilliseconds(std::chrono::microseconds timeout) {
  if (timeout.count() < 0) return INFINITE;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

}  // namespace

WaitResult WaitIoOrStop(HANDLE io_event, std::chrono::microseconds timeout, const StopSignal* stop) {
  if (stop != nullptr && stop->Requested()) return WaitResult::Stopped;
  HANDLE handles[2];
  DWORD count = 0;
  if (io_event != nullptr) handles[count++] = io_event;
  if (stop != nullptr) handles[count++] = static_cast<HANDLE>(stop->WakeHandle());
  const DWORD ms = WaitMilliseconds(timeout);
  const DWORD result = count == 0 ? (Sleep(ms), WAIT_TIMEOUT)
                                  : WaitForMultipleObjects(count, handles, FALSE, ms);
  // The stop wins over I/O that ended at the same moment: the caller cancels
  // and still keeps what the I/O brought.
  if (stop != nullptr && stop->Requested()) return WaitResult::Stopped;
  if (result == WAIT_FAILED) return WaitResult::Broken;
  if (io_event != nullptr && result == WAIT_OBJECT_0) return WaitResult::Ready;
  return WaitResult::TimedOut;
}

WaitResult WaitForStop(std::chrono::microseconds timeout, const StopSignal* stop) {
  return WaitIoOrStop(nullptr, timeout, stop);
}

namespace {

// The end of an overlapped operation that `started` (the ReadFile or
// WriteFile result) began.
IoOutcome FinishIo(HANDLE file, OVERLAPPED& overlapped, BOOL started, std::chrono::microseconds timeout,
                   const StopSignal* stop) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return {WaitResult::Broken, 0};
  WaitResult waited = WaitResult::Ready;
  if (!started) {
    waited = WaitIoOrStop(overlapped.hEvent, timeout, stop);
    // Not found: the I/O ended on its own meanwhile. Any other failure means
    // the handle is no longer a port we can talk to.
    if (waited != WaitResult::Ready && !CancelIoEx(file, &overlapped) && GetLastError() != ERROR_NOT_FOUND) {
      waited = WaitResult::Broken;
    }
  }
  DWORD bytes = 0;
  // Waits for the end even after a cancel: until then the system may still
  // write into the buffer and the OVERLAPPED. An I/O whose handle has gone
  // invalid has been ended by its close, so this returns.
  if (GetOverlappedResult(file, &overlapped, &bytes, TRUE)) {
    if (waited == WaitResult::Broken) return {WaitResult::Broken, bytes};
    // Done after all, maybe just as it was cancelled: what it moved counts.
    return {waited, bytes};
  }
  switch (GetLastError()) {
    case ERROR_OPERATION_ABORTED:
      // Cancelled by us; a cancel by anyone else means the port is going.
      return {waited == WaitResult::Ready ? WaitResult::Broken : waited, bytes};
    case ERROR_TIMEOUT:
      // Wine ends an empty read this way where Windows reports 0 bytes.
      return {waited == WaitResult::Ready ? WaitResult::TimedOut : waited, bytes};
    default:
      return {WaitResult::Broken, bytes};
  }
}

}  // namespace

IoOutcome ReadOrStop(HANDLE file, HANDLE event, void* buffer, DWORD size, std::chrono::microseconds timeout,
                     const StopSignal* stop) {
  if (stop != nullptr && stop->Requested()) return {WaitResult::Stopped, 0};
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ResetEvent(event);
  const BOOL started = ReadFile(file, buffer, size, nullptr, &overlapped);
  return FinishIo(file, overlapped, started, timeout, stop);
}

IoOutcome WriteOrStop(HANDLE file, HANDLE event, const void* data, DWORD size,
                      std::chrono::microseconds timeout, const StopSignal* stop) {
  if (stop != nullptr && stop->Requested()) return {WaitResult::Stopped, 0};
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ResetEvent(event);
  const BOOL started = WriteFile(file, data, size, nullptr, &overlapped);
  return FinishIo(file, overlapped, started, timeout, stop);
}
