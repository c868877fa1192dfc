#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "serial/serial_device.h"

class Clock;

// A layer around a serial device that writes every byte crossing the line to
// a trace: hex, each direction marked, with the time and the line speed in
// force; '=' lines for opens, closes and line settings, and for what the
// device says about them (a network port's connection and confirmations).
class TracingSerialDevice : public SerialDevice {
 public:
  // `mark`, when given, starts every line ("COM3: ..."): the traces of
  // several ports written to one stream stay apart.
  TracingSerialDevice(SerialDevice& inner, Clock& clock, std::FILE* trace, std::string mark = {});
  ~TracingSerialDevice() override;
  TracingSerialDevice(const TracingSerialDevice&) = delete;
  TracingSerialDevice& operator=(const TracingSerialDevice&) = delete;

  bool Open(const std::string& name, const StopSignal* stop) override;
  void Close() override;
  bool IsOpen() const override { return inner_.IsOpen(); }
  void SetTimeouts(const CommTimeouts& timeouts) override;
  LineResult Configure(const LineConfig& config, const StopSignal* stop) override;
  LineResult DiscardInput(const StopSignal* stop) override;
  LineResult ReadByte(uint8_t& byte, const StopSignal* stop) override;
  LineResult Write(const uint8_t* data, size_t count, const StopSignal* stop) override;
  LineResult WaitUntilSent(const StopSignal* stop) override;
  void NoteAnswer() override { inner_.NoteAnswer(); }
  std::chrono::microseconds LineTimeLeft() const override { return inner_.LineTimeLeft(); }
  LineAbilities Abilities() const override { return inner_.Abilities(); }
  OpenFailure LastOpenFailure() const override { return inner_.LastOpenFailure(); }
  std::string LastOpenError() const override { return inner_.LastOpenError(); }
  std::vector<std::string> LastNotes() const override { return inner_.LastNotes(); }

 private:
  void Line(char direction, const std::string& text);
  void Line(char direction, const std::string& text, uint32_t at);
  // A line's time, speed and direction, with the port's mark.
  std::string LineStart(char direction, uint32_t at) const;
  void Emit(const std::string& lines);
  void FlushReads();
  // The device's own lines about the open or the settings just made.
  void Notes();

  SerialDevice& inner_;
  Clock& clock_;
  std::FILE* trace_;
  std::string mark_;  // with its ": ", or empty
  uint32_t start_ms_;
  std::atomic<uint32_t> baud_{0};
  CommTimeouts timeouts_{};
  std::string pending_reads_;  // hex of bytes read, not yet traced
  size_t pending_count_ = 0;
  uint32_t pending_since_ = 0;
  std::mutex mutex_;
};
