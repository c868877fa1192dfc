#include "serial/win32_serial_device.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "serial/deadline.h"
#include "serial/port_names.h"
#include "serial/stop_signal.h"
#include "serial/system_serial_device.h"
#include "serial/win32_text.h"
#include "serial/win32_wait.h"

namespace {

OpenFailure FailureForOpenError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME: return OpenFailure::NotFound;
    // A port that another program has open is refused as access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return OpenFailure::Busy;
    default: return OpenFailure::Other;
  }
}

// Binary, no parity check, no flow control of any kind, no character
// replacement, DTR and RTS raised as an open leaves them on Linux, and no
// abort of reads and writes on a line error.
void SetRawLine(DCB& dcb) {
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
}

}  // namespace

bool SetLineConfig(const LineConfig& config, DCB& dcb) {
  if (config.rate == 0 || config.data_bits < 5 || config.data_bits > 8 ||
      (config.stop_bits != 1 && config.stop_bits != 2)) {
    return false;
  }
  SetRawLine(dcb);
  dcb.BaudRate = config.rate;
  dcb.ByteSize = config.data_bits;
  switch (config.parity) {
    case LineConfig::Parity::None: dcb.Parity = NOPARITY; break;
    case LineConfig::Parity::Even: dcb.Parity = EVENPARITY; break;
    case LineConfig::Parity::Odd: dcb.Parity = ODDPARITY; break;
  }
  dcb.StopBits = config.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  return true;
}

Win32SerialDevice::~Win32SerialDevice() { Close(); }

bool Win32SerialDevice::RefuseOpen(OpenFailure failure, DWORD error) {
  Close();
  open_failure_ = failure;
  open_error_ = SystemErrorText(error);
  return false;
}

// Nothing here waits: the stop has nothing to cut short.
bool Win32SerialDevice::Open(const std::string& name, const StopSignal* /*stop*/) {
  Close();
  open_failure_ = OpenFailure::None;
  open_error_.clear();

  // Only device names open: a bare name must not reach a file that happens
  // to lie in the current folder.
  const std::string path = DevicePathForPortName(name);
  if (path.rfind("\\\\", 0) != 0) return RefuseOpen(OpenFailure::NotFound, ERROR_FILE_NOT_FOUND);

  // No sharing: the port is ours alone until it is closed.
  handle_ = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return RefuseOpen(FailureForOpenError(error), error);
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetFileType(handle_) != FILE_TYPE_CHAR || !GetCommState(handle_, &dcb)) {
    return RefuseOpen(OpenFailure::NotASerialPort, ERROR_INVALID_FUNCTION);
  }

  // Raw 8-bit bytes both ways, no flow control. The rate stays as the
  // system has it until line settings are applied. No driver time-outs: a
  // read waits for its bytes, and the wait around it keeps the engine's
  // time-out (the driver's interval modes behave differently from one driver
  // to the next).
  SetRawLine(dcb);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  COMMTIMEOUTS no_timeouts{};
  if (!SetCommState(handle_, &dcb) || !SetCommTimeouts(handle_, &no_timeouts)) {
    return RefuseOpen(OpenFailure::Other, GetLastError());
  }
  read_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  write_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (read_event_ == nullptr || write_event_ == nullptr) return RefuseOpen(OpenFailure::Other, GetLastError());
  return true;
}

void Win32SerialDevice::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  for (HANDLE* event : {&read_event_, &write_event_}) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
  pending_.clear();
  pending_pos_ = 0;
}

bool Win32SerialDevice::Configure(const LineConfig& config, const StopSignal* /*stop*/) {
  if (!IsOpen()) return false;
  DCB before{};
  before.DCBlength = sizeof before;
  if (!GetCommState(handle_, &before)) return false;
  DCB line = before;
  if (!SetLineConfig(config, line)) return false;
  if (!SetCommState(handle_, &line)) {
    SetCommState(handle_, &before);
    return false;
  }
  // Read back what the driver made of it: a driver may round a rate it
  // cannot run at to one it can, and that must not pass for the rate asked.
  DCB now{};
  now.DCBlength = sizeof now;
  const bool taken = GetCommState(handle_, &now) && now.BaudRate == line.BaudRate &&
                     now.ByteSize == line.ByteSize && now.Parity == line.Parity &&
                     now.StopBits == line.StopBits;
  if (!taken) SetCommState(handle_, &before);
  return taken;
}

void Win32SerialDevice::DiscardInput() {
  pending_.clear();
  pending_pos_ = 0;
  if (IsOpen()) PurgeComm(handle_, PURGE_RXCLEAR);
}

void Win32SerialDevice::WaitOut(uint64_t timeout_ms, const StopSignal* stop) {
  PauseOrStop(timeout_ms == 0 ? kNoTimeLimit : std::chrono::milliseconds(timeout_ms), stop);
}

bool Win32SerialDevice::FillPending(const StopSignal* stop) {
  const uint64_t timeout_ms = timeouts_.ReadTotalMs(1);
  if (!IsOpen()) {
    WaitOut(timeout_ms, stop);
    return false;
  }
  const Deadline deadline(timeout_ms);
  // One byte: with no driver time-outs a read completes only when all the
  // bytes it asks for have come.
  uint8_t first = 0;
  for (;;) {
    const IoOutcome got = ReadOrStop(handle_, read_event_, &first, 1, deadline.Left(), stop);
    if (got.bytes == 1) break;
    if (got.result == WaitResult::Stopped) return false;
    if (got.result == WaitResult::Broken || got.result == WaitResult::Ready) {
      // Nothing, and no time-out or stop to account for it: the port has
      // failed or gone away.
      WaitOut(deadline.RemainingMs(), stop);
      return false;
    }
    // A read that a driver ended early without a byte is tried again.
    if (deadline.Passed()) return false;
  }
  pending_.assign(1, first);
  pending_pos_ = 0;
  // What has come with it is taken in the same go. Those bytes are in the
  // driver already, so the read completes at once; the bound only guards
  // against a driver that counted wrong.
  DWORD errors = 0;
  COMSTAT status{};
  if (ClearCommError(handle_, &errors, &status) && status.cbInQue > 0) {
    uint8_t more[4096];
    const DWORD wanted = std::min<DWORD>(status.cbInQue, sizeof more);
    const IoOutcome rest =
        ReadOrStop(handle_, read_event_, more, wanted, std::chrono::milliseconds(100), nullptr);
    pending_.insert(pending_.end(), more, more + rest.bytes);
  }
  return true;
}

// (Not `byte`: the Windows headers have a type of that name.)
bool Win32SerialDevice::ReadByte(uint8_t& value, const StopSignal* stop) {
  if (stop != nullptr && stop->Requested()) return false;
  if (pending_pos_ >= pending_.size() && !FillPending(stop)) return false;
  value = pending_[pending_pos_++];
  return true;
}

void Win32SerialDevice::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  if (!IsOpen()) return;
  size_t done = 0;
  // A write completes once the driver has sent its bytes on: waiting for
  // it, however long the line takes, is waiting until they are transmitted.
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 20));
    const IoOutcome wrote = WriteOrStop(handle_, write_event_, data + done, chunk, kNoTimeLimit, stop);
    done += wrote.bytes;
    // A stop, or a device that failed: the caller learns of the latter from
    // the missing reply.
    if (wrote.result != WaitResult::Ready || wrote.bytes == 0) return;
  }
}

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() { return std::make_unique<Win32SerialDevice>(); }

// No network ports on Windows: every name is the system's own.
std::unique_ptr<SerialDevice> MakePortDevice() { return MakeSystemSerialDevice(); }
