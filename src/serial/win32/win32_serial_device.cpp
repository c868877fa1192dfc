#include "serial/win32/win32_serial_device.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "serial/line_settings_change.h"
#include "serial/line_time.h"
#include "serial/runtime/deadline.h"
#include "serial/wait_until_sent.h"
#include "serial/ports/port_names.h"
#include "serial/runtime/stop_signal.h"
#include "serial/system_serial_device.h"
#include "serial/win32/win32_text.h"
#include "serial/win32/win32_wait.h"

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

LineErrors LineErrorsOf(DWORD errors) {
  LineErrors line;
  line.overrun = (errors & CE_OVERRUN) != 0;
  line.buffer_overflow = (errors & CE_RXOVER) != 0;
  line.framing = (errors & CE_FRAME) != 0;
  line.parity = (errors & CE_RXPARITY) != 0;
  line.line_break = (errors & CE_BREAK) != 0;
  return line;
}

bool PortGoneError(DWORD error) {
  switch (error) {
    case ERROR_INVALID_HANDLE:
    case ERROR_BAD_COMMAND:          // a USB adapter pulled out
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_ACCESS_DENIED:        // what a removed adapter's handle answers
    case ERROR_GEN_FAILURE:          // Wine's word for a terminal that hung up
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_NOT_READY:
      return true;
    default:
      return false;
  }
}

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

bool Win32SerialDevice::MakeEvents() {
  read_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  write_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return read_event_ != nullptr && write_event_ != nullptr;
}

// Only the wait for the bytes written to the port before waits: the stop
// ends it.
bool Win32SerialDevice::Open(const std::string& name, const StopSignal* stop) {
  Release(stop);
  open_failure_ = OpenFailure::None;
  open_error_.clear();
  notes_.clear();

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
  rate_ = dcb.BaudRate;
  if (!MakeEvents()) return RefuseOpen(OpenFailure::Other, GetLastError());
  // What the line saw before this open is not this run's.
  CheckLine(nullptr);
  line_notes_.Clear();
  return true;
}

bool Win32SerialDevice::AdoptHandle(HANDLE handle, uint32_t rate) {
  Close();
  open_failure_ = OpenFailure::None;
  open_error_.clear();
  handle_ = handle;
  rate_ = rate;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  comm_port_ = GetCommState(handle_, &dcb) != FALSE;
  if (!MakeEvents()) return RefuseOpen(OpenFailure::Other, GetLastError());
  return true;
}

void Win32SerialDevice::Close() { Release(nullptr); }

void Win32SerialDevice::Release(const StopSignal* stop) {
  if (handle_ != INVALID_HANDLE_VALUE) {
    // The last bytes written (the end frame) leave before the port closes;
    // a port that has gone away ends the wait at once.
    WaitUntilSent(stop);
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  for (HANDLE* event : {&read_event_, &write_event_}) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
  read_ahead_.Clear();
  backlog_.Clear();
  rate_ = 0;
  broken_ = false;
  comm_port_ = true;
}

LineResult Win32SerialDevice::Broke() {
  broken_ = true;
  return LineResult::Broken;
}

bool Win32SerialDevice::QueryLine(DWORD& errors, COMSTAT& status) {
  return ClearCommError(handle_, &errors, &status) != FALSE;
}

bool Win32SerialDevice::CheckLine(COMSTAT* status) {
  DWORD errors = 0;
  COMSTAT ignored{};
  if (!QueryLine(errors, status != nullptr ? *status : ignored)) {
    // A handle that is no port (a test's pipe) cannot tell; a port that has
    // gone says so.
    return !PortGoneError(GetLastError());
  }
  line_notes_.Add(LineErrorsOf(errors));
  return true;
}

std::vector<std::string> Win32SerialDevice::TakeLineNotes() { return line_notes_.Take(); }

namespace {

// The rate and framing a DCB holds.
LineConfig LineConfigOf(const DCB& dcb) {
  LineConfig config;
  config.rate = dcb.BaudRate;
  config.data_bits = dcb.ByteSize;
  config.parity = dcb.Parity == EVENPARITY  ? LineConfig::Parity::Even
                  : dcb.Parity == ODDPARITY ? LineConfig::Parity::Odd
                                            : LineConfig::Parity::None;
  config.stop_bits = dcb.StopBits == TWOSTOPBITS ? 2 : 1;
  return config;
}

}  // namespace

// The system's calls on the driver's DCB for a change of line settings.
class Win32SerialDevice::DcbDriver {
 public:
  using Call = LineSettingsCalls::Call;
  explicit DcbDriver(Win32SerialDevice& device) : device_(device) {}
  Call Read(DCB& dcb) { return Result(device_.ReadLineState(dcb)); }
  Call Write(const DCB& dcb) { return Result(device_.WriteLineState(dcb)); }
  static void Set(const LineConfig& config, DCB& dcb) { SetLineConfig(config, dcb); }
  static LineConfig Describe(const DCB& dcb) { return LineConfigOf(dcb); }
  std::string Error() const { return error_; }

 private:
  Call Result(bool ok) {
    if (ok) return Call::Done;
    const DWORD error = GetLastError();
    error_ = SystemErrorText(error);
    return PortGoneError(error) ? Call::Gone : Call::Failed;
  }

  Win32SerialDevice& device_;
  std::string error_;
};

LineResult Win32SerialDevice::Configure(const LineConfig& config, const StopSignal* /*stop*/) {
  notes_.clear();
  if (!IsOpen() || broken_) return LineResult::Broken;
  // Settings the DCB cannot hold are refused before the driver is asked.
  DCB probe{};
  if (!SetLineConfig(config, probe)) return LineResult::Refused;
  DcbDriver driver(*this);
  DCB blank{};
  blank.DCBlength = sizeof blank;
  RecordSettingsCalls<DCB, DcbDriver> calls(driver, blank);
  const LineResult result = ChangeLineSettings(calls, config, notes_);
  if (result == LineResult::Broken) return Broke();
  if (result == LineResult::Done) rate_ = config.rate;
  return result;
}

bool Win32SerialDevice::ReadLineState(DCB& dcb) { return GetCommState(handle_, &dcb) != FALSE; }

bool Win32SerialDevice::WriteLineState(const DCB& dcb) {
  DCB copy = dcb;  // SetCommState takes no const record
  return SetCommState(handle_, &copy) != FALSE;
}

LineResult Win32SerialDevice::DiscardInput(const StopSignal* stop) {
  read_ahead_.Clear();
  if (!IsOpen() || broken_) return LineResult::Broken;
  if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
  if (!PurgeComm(handle_, PURGE_RXCLEAR) && PortGoneError(GetLastError())) return Broke();
  return LineResult::Done;
}

LineResult Win32SerialDevice::ReadAvailable(const StopSignal* stop) {
  const Deadline deadline(timeouts_.ReadTotalMs(1));
  // One byte: with no driver time-outs a read completes only when all the
  // bytes it asks for have come.
  uint8_t first = 0;
  // A driver may keep the read pending after its adapter has been pulled
  // out: the line is looked at while the read waits, so that a port gone is
  // seen at once, as on the other backends, not at the read time-out.
  const auto port_there = [this] { return CheckLine(nullptr); };
  for (;;) {
    const IoOutcome got = ReadOrStop(handle_, read_event_, &first, 1, deadline.Left(), stop, port_there);
    if (got.bytes == 1) break;
    switch (got.result) {
      case WaitResult::Stopped: return LineResult::Stopped;
      // A completed read without its byte: the far end has closed.
      case WaitResult::Ready:
      case WaitResult::Broken: return Broke();
      case WaitResult::TimedOut: break;
    }
    // A read that a driver ended early without a byte is tried again.
    if (deadline.Passed()) {
      return CheckLine(nullptr) ? LineResult::TimedOut : Broke();
    }
  }
  read_ahead_.Append(&first, 1);
  // What has come with it is taken in the same go. Those bytes are in the
  // driver already, so the read completes at once; the bound only guards
  // against a driver that counted wrong.
  COMSTAT status{};
  if (CheckLine(&status) && status.cbInQue > 0) {
    uint8_t more[4096];
    const DWORD wanted = std::min<DWORD>(status.cbInQue, sizeof more);
    const IoOutcome rest =
        ReadOrStop(handle_, read_event_, more, wanted, std::chrono::milliseconds(100), nullptr);
    read_ahead_.Append(more, rest.bytes);
    // What came is handed out; the next read says the port is gone.
    if (rest.result == WaitResult::Broken) broken_ = true;
  }
  return LineResult::Done;
}

// (Not `byte`: the Windows headers have a type of that name.)
LineResult Win32SerialDevice::ReadByte(uint8_t& value, const StopSignal* stop) {
  return read_ahead_.ReadByte(value, stop, [this](const StopSignal* s) {
    if (!IsOpen() || broken_) return LineResult::Broken;
    return ReadAvailable(s);
  });
}

LineResult Win32SerialDevice::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  if (!IsOpen() || broken_) return LineResult::Broken;
  if (count == 0) return LineResult::Done;
  // One write for all the bytes. The driver takes them in as fast as the
  // line sends them; a write that has not completed within its bound is stuck.
  const auto bound = WriteBound(count, rate_);
  const IoOutcome wrote =
      WriteOrStop(handle_, write_event_, data, static_cast<DWORD>(count), bound, stop);
  switch (wrote.result) {
    case WaitResult::Stopped: return LineResult::Stopped;
    case WaitResult::Broken: return Broke();
    case WaitResult::TimedOut: return LineResult::TimedOut;
    case WaitResult::Ready: break;
  }
  if (wrote.bytes < count) return LineResult::TimedOut;
  // The driver has the bytes; the reply's read allows for their line time.
  backlog_.Written(count, rate_);
  return LineResult::Done;
}

LineResult Win32SerialDevice::WaitUntilSent(const StopSignal* stop) {
  if (!IsOpen()) return LineResult::Done;  // nothing of ours is on the line
  if (broken_) return LineResult::Broken;
  // A completed write may have left its bytes in the driver's output queue
  // (a USB adapter's driver completes when it has them): the queue is
  // watched until it is empty. FlushFileBuffers would do the same but not
  // end on a stop. The count leaves out the UART's FIFO and an adapter's:
  // whether the transmitter is empty cannot be asked.
  const auto query = [this]() -> OutputQueueState {
    COMSTAT status{};
    if (!CheckLine(&status)) return {OutputQueueState::Kind::Gone, 0};
    return {OutputQueueState::Kind::Holding, status.cbOutQue, OutputQueueState::Transmitter::Unknown};
  };
  const LineResult result = ::WaitUntilSent(query, rate_, backlog_.FreeAt(), stop);
  return result == LineResult::Broken ? Broke() : result;
}

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() { return std::make_unique<Win32SerialDevice>(); }
