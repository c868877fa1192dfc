#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/line_config.h"
#include "serial/line_backlog.h"
#include "serial/line_time.h"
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
  // Watches the driver's output queue and the UART's "transmitter empty".
  LineResult WaitUntilSent(const StopSignal* stop) override;
  void NoteAnswer() override { backlog_.Answered(); }
  std::chrono::microseconds LineTimeLeft() const override { return backlog_.Left(); }
  LineAbilities Abilities() const override { return {true, rate_ != 0, true, {}}; }
  OpenFailure LastOpenFailure() const override { return open_failure_; }
  std::string LastOpenError() const override { return open_error_; }
  // After an open: what became of the low-latency mode.
  std::vector<std::string> LastNotes() const override { return notes_; }

 protected:
  // Hands line settings to the driver (tcsetattr): the one place Configure
  // sets them, so that a test can play a driver that takes another rate than
  // asked, or will not take the old settings back.
  virtual int SetAttributes(const termios& line);

 private:
  // Close, with the wait for the last bytes ended by `stop` as well.
  void Release(const StopSignal* stop);
  class TermiosDriver;
  // Asks the driver for low-latency mode (an adapter's latency timer at its
  // least) and notes what it did; RestoreLowLatency puts back what it found.
  void AskForLowLatency();
  void RestoreLowLatency();
  // Reads what the device has into the read-ahead within the read time-out.
  LineResult ReadAvailable(const StopSignal* stop);
  // Records why the open failed, releases the descriptor, returns false.
  bool RefuseOpen(OpenFailure failure, int error_number);

  int fd_ = -1;
  uint32_t rate_ = 0;  // bit/s as the line is set, 0 when not known
  LineBacklog backlog_;
  std::optional<int> serial_flags_before_;  // the driver's flags before low latency was set
  CommTimeouts timeouts_{};
  ReadAhead read_ahead_;
  OpenFailure open_failure_ = OpenFailure::None;
  std::string open_error_;
  std::vector<std::string> notes_;  // what the open or the last Configure learnt beyond its result
};
