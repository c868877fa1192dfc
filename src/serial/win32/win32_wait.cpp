#include "serial/win32/win32_wait.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "serial/runtime/deadline.h"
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
  // Nothing to wait for and no limit: Sleep(INFINITE) would never return.
  if (count == 0 && timeout.count() < 0) return WaitResult::Broken;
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

bool IoEnded(HANDLE file, OVERLAPPED& overlapped, std::chrono::milliseconds bound, BOOL& result, DWORD& bytes) {
  if (!HasOverlappedIoCompleted(&overlapped) &&
      WaitForSingleObject(overlapped.hEvent, WaitMilliseconds(bound)) != WAIT_OBJECT_0 &&
      !HasOverlappedIoCompleted(&overlapped)) {
    return false;
  }
  bytes = 0;
  result = GetOverlappedResult(file, &overlapped, &bytes, FALSE);
  return result || GetLastError() != ERROR_IO_INCOMPLETE;
}

namespace {

// An overlapped read or write with its bytes, kept off the caller's stack:
// an I/O that does not end after its cancel is left to the system with
// them.
struct PendingIo {
  explicit PendingIo(HANDLE event, DWORD size) : bytes(size) { overlapped.hEvent = event; }
  OVERLAPPED overlapped{};
  std::vector<uint8_t> bytes;
};

// Until the I/O's event, the stop or the time limit; with `port_there`, in
// steps, asking it after each.
WaitResult AwaitIo(HANDLE event, std::chrono::microseconds timeout, const StopSignal* stop,
                   const PortThere& port_there) {
  const Deadline end = timeout.count() < 0 ? Deadline::Never() : Deadline::After(timeout);
  for (;;) {
    std::chrono::microseconds step = end.Left();
    if (port_there && (step.count() < 0 || step > kPortLookInterval)) step = kPortLookInterval;
    const WaitResult waited = WaitIoOrStop(event, step, stop);
    if (waited != WaitResult::TimedOut || end.Passed()) return waited;
    if (port_there && !port_there()) return WaitResult::Broken;
  }
}

// The end of the I/O that `started` (the ReadFile or WriteFile result) began.
IoOutcome FinishIo(HANDLE file, std::unique_ptr<PendingIo>& io, BOOL started, std::chrono::microseconds timeout,
                   const StopSignal* stop, const PortThere& port_there) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return {WaitResult::Broken, 0};
  WaitResult waited = WaitResult::Ready;
  if (!started) {
    waited = AwaitIo(io->overlapped.hEvent, timeout, stop, port_there);
    // Not found: the I/O ended on its own meanwhile. Any other failure means
    // the handle is no longer a port we can talk to.
    if (waited != WaitResult::Ready && !CancelIoEx(file, &io->overlapped) && GetLastError() != ERROR_NOT_FOUND) {
      waited = WaitResult::Broken;
    }
  }
  // Waits for the end even after a cancel: until then the system may still
  // write into the bytes and the OVERLAPPED. An I/O whose handle has gone
  // invalid has been ended by its close. One that a driver does not end
  // within the bound is left to it, with its bytes and record, and the
  // port counts as gone.
  BOOL ended_well = FALSE;
  DWORD bytes = 0;
  if (!IoEnded(file, io->overlapped, kCancelBound, ended_well, bytes)) {
    static_cast<void>(io.release());  // never freed: the system may still write into it
    return {WaitResult::Broken, 0};
  }
  if (ended_well) {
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
                     const StopSignal* stop, const PortThere& port_there) {
  if (stop != nullptr && stop->Requested()) return {WaitResult::Stopped, 0};
  auto io = std::make_unique<PendingIo>(event, size);
  ResetEvent(event);
  const BOOL started = ReadFile(file, io->bytes.data(), size, nullptr, &io->overlapped);
  const IoOutcome outcome = FinishIo(file, io, started, timeout, stop, port_there);
  if (io != nullptr && outcome.bytes > 0) std::memcpy(buffer, io->bytes.data(), std::min(outcome.bytes, size));
  return outcome;
}

IoOutcome WriteOrStop(HANDLE file, HANDLE event, const void* data, DWORD size,
                      std::chrono::microseconds timeout, const StopSignal* stop, const PortThere& port_there) {
  if (stop != nullptr && stop->Requested()) return {WaitResult::Stopped, 0};
  auto io = std::make_unique<PendingIo>(event, size);
  if (size > 0) std::memcpy(io->bytes.data(), data, size);
  ResetEvent(event);
  const BOOL started = WriteFile(file, io->bytes.data(), size, nullptr, &io->overlapped);
  return FinishIo(file, io, started, timeout, stop, port_there);
}
