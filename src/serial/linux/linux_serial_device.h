#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/line_config.h"
#include "serial/read_ahead.h"
#include "serial/serial_device.h"

// Sets the rate and framing of `line` from `config`, with no flow control;
// false, and `line` untouched, when the rate has no setting here.
bool SetLineConfig(const LineConfig& config, termios& line);

// A serial port through termios: non-blocking open without becoming the
// controlling terminal, exclusive (flock and TIOCEXCL), raw 8-bit, receiver
// on, modem-control lines ignored, no flow control.
class LinuxSerialDevice : public SerialDevice {
 public:
  LinuxSerialDevice() = default;
  ~LinuxSerialDevice() override;
  LinuxSerialDevice(const LinuxSerialDevice&) = delete;
  LinuxSerialDevice& operator=(const LinuxSerialDevice&) = delete;

  bool Open(const std::string& name, const StopSignal* stop) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  void SetTimeouts(const CommTimeouts& timeouts) override { timeouts_ = timeouts; }
  LineResult Configure(const LineConfig& config, const StopSignal* stop) override;
  LineResult DiscardInput(const StopSignal* stop) override;
  LineResult ReadByte(uint8_t& byte, const StopSignal* stop) override;
  LineResult Write(const uint8_t* data, size_t count, const StopSignal* stop) override;
  OpenFailure LastOpenFailure() const override { return open_failure_; }
  std::string LastOpenError() const override { return open_error_; }
  std::vector<std::string> LastNotes() const override { return notes_; }

 protected:
  // Hands line settings to the driver (tcsetattr): the one place Configure
  // sets them, so that a test can play a driver that takes another rate than
  // asked, or will not take the old settings back.
  virtual int SetAttributes(const termios& line);

 private:
  // What a driver may hold besides the bytes of one write.
  static constexpr uint64_t kDriverBuffer = 4096;

  // How long `bytes` take on the line at its present rate.
  std::chrono::microseconds LineTime(uint64_t bytes) const;
  // How long the wait after a write gives the line beyond the line time of
  // the queued bytes: a USB adapter's own buffer and its status packets.
  static constexpr std::chrono::milliseconds kDrainMargin{100};

  // Waits until the output queue has gone out on the line (`written` bytes
  // at least), the stop, or the bound past the queue's line time.
  LineResult WaitUntilSent(size_t written, const StopSignal* stop);
  // Reads what the device has into the read-ahead within the read time-out.
  LineResult ReadAvailable(const StopSignal* stop);
  // Records why the open failed, releases the descriptor, returns false.
  bool RefuseOpen(OpenFailure failure, int error_number);

  int fd_ = -1;
  CommTimeouts timeouts_{};
  ReadAhead read_ahead_;
  OpenFailure open_failure_ = OpenFailure::None;
  std::string open_error_;
  std::vector<std::string> notes_;  // what the last Configure learnt beyond its result
};
