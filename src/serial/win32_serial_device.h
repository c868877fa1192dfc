#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "serial/line_config.h"
#include "serial/serial_device.h"

// Sets the rate and framing of `dcb` from `config`, binary, with no parity
// check and no flow control of any kind, DTR and RTS raised; false, and
// `dcb` untouched, when the configuration has no setting here.
bool SetLineConfig(const LineConfig& config, DCB& dcb);

// A serial port through the Win32 communications calls: opened for
// exclusive use, overlapped reads and writes that a stop cancels at once,
// raw 8-bit, no flow control. The driver's own time-outs are off: reads wait
// for a byte, and the engine's time-out bounds the wait.
class Win32SerialDevice : public SerialDevice {
 public:
  Win32SerialDevice() = default;
  ~Win32SerialDevice() override;
  Win32SerialDevice(const Win32SerialDevice&) = delete;
  Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

  bool Open(const std::string& name, const StopSignal* stop) override;
  void Close() override;
  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  void SetTimeouts(const CommTimeouts& timeouts) override { timeouts_ = timeouts; }
  bool Configure(const LineConfig& config, const StopSignal* stop) override;
  void DiscardInput() override;
  bool ReadByte(uint8_t& byte, const StopSignal* stop) override;
  void Write(const uint8_t* data, size_t count, const StopSignal* stop) override;
  OpenFailure LastOpenFailure() const override { return open_failure_; }
  std::string LastOpenError() const override { return open_error_; }

 private:
  // Lets the time-out pass (0: until the stop) without touching the device,
  // so that a closed or broken port keeps the caller's pace instead of
  // making it spin.
  static void WaitOut(uint64_t timeout_ms, const StopSignal* stop);
  // Reads what the device has into `pending_` within the read time-out.
  bool FillPending(const StopSignal* stop);
  // Records why the open failed, releases the port, returns false.
  bool RefuseOpen(OpenFailure failure, DWORD error);

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE read_event_ = nullptr;   // of the overlapped reads
  HANDLE write_event_ = nullptr;  // of the overlapped writes
  CommTimeouts timeouts_{};
  std::vector<uint8_t> pending_;  // bytes read ahead, handed out one at a time
  size_t pending_pos_ = 0;
  OpenFailure open_failure_ = OpenFailure::None;
  std::string open_error_;
};
