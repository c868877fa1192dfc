#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "serial/device_control.h"
#include "serial/serial_device.h"

// Sets the rate, framing and flow control of `line` from `config`; false, and
// `line` untouched, when the rate has no setting on this system.
bool SetLineConfig(const LineConfig& config, termios& line);

// Whether the line can run at `rate` bit/s on this system.
bool LineRateSupported(uint32_t rate);

// A serial port through termios: non-blocking open without becoming the
// controlling terminal, exclusive (flock and TIOCEXCL), raw 8-bit, receiver
// on, modem-control lines ignored, no flow control.
class PosixSerialDevice : public SerialDevice {
 public:
  PosixSerialDevice() = default;
  ~PosixSerialDevice() override;
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  bool Open(const std::string& name) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  void SetTimeouts(const CommTimeouts& timeouts) override { timeouts_ = timeouts; }
  void ApplyLineSettings(const std::string& definition) override;
  bool ReadByte(uint8_t& byte, const StopSignal* stop) override;
  void Write(const uint8_t* data, size_t count, const StopSignal* stop) override;
  OpenFailure LastOpenFailure() const override { return open_failure_; }
  std::string LastOpenError() const override { return open_error_; }

  int fd() const { return fd_; }

 private:
  enum class WaitResult { Ready, TimedOut, Stopped, Broken };

  // One wait for the descriptor (or the stop) of at most `timeout_ms` (-1: no
  // limit). Broken when the device has hung up or failed; TimedOut also after
  // an interrupted wait, so callers measure the time themselves.
  WaitResult WaitReady(short events, int timeout_ms, const StopSignal* stop);
  // Lets the time-out pass (0: until the stop) without touching the device,
  // so that a closed or broken port keeps the caller's pace instead of
  // making it spin.
  static void WaitOut(uint64_t timeout_ms, const StopSignal* stop);
  // A short pause that ends at once on `stop`.
  static void PauseMicros(uint64_t us, const StopSignal* stop);
  // Waits until the output queue has gone out on the line, or the stop.
  void WaitUntilSent(const StopSignal* stop);
  // Reads what the device has into `pending_` within the read time-out.
  bool FillPending(const StopSignal* stop);
  // Records why the open failed, releases the descriptor, returns false.
  bool RefuseOpen(OpenFailure failure, int error_number);

  int fd_ = -1;
  CommTimeouts timeouts_{};
  std::vector<uint8_t> pending_;  // bytes read ahead, handed out one at a time
  size_t pending_pos_ = 0;
  OpenFailure open_failure_ = OpenFailure::None;
  std::string open_error_;
};
