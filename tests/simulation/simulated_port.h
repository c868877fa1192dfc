#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "serial/line_backlog.h"
#include "serial/read_ahead.h"
#include "serial/serial_device.h"
#include "simulation/step_log.h"
#include "simulation/virtual_line.h"
#include "simulation/virtual_time.h"

namespace simulation {

// The engine's serial device over the virtual line. It keeps its line time
// as the Linux backend does, with the same shared pieces (LineBacklog,
// ReadAhead, ::WaitUntilSent over the driver's answer) on the virtual clock,
// so the engine's own backlog code is what runs. Every call is a step in the
// log; the worker's reads and writes are where the run's script strikes.
class SimulatedPort : public SerialDevice {
 public:
  // The one port with the receiver behind it; any other name is missing.
  static constexpr const char* kReceiverPort = "COM1";
  // Virtual time a run may take before the harness takes the line away to
  // end it: far beyond any bound of the protocol (a 5-minute erase wait).
  static constexpr Micros kRunaway = std::chrono::hours(2);

  SimulatedPort(VirtualTime& time, VirtualLine& line, StepLog& log) : time_(time), line_(line), log_(log) {}
  ~SimulatedPort() override = default;
  SimulatedPort(const SimulatedPort&) = delete;
  SimulatedPort& operator=(const SimulatedPort&) = delete;

  void SetScript(StepScript* script) { script_ = script; }
  // A fault: the next write the receiver answers (not an end frame, not a
  // size frame) has a byte inverted on its way; a receiver that checks it
  // withholds its reply.
  void CorruptNextWrite() { corrupt_next_write_ = true; }
  // The time-out a one-byte read has now, as the engine set it.
  Micros ReadTimeout() const { return std::chrono::milliseconds(timeouts_.ReadTotalMs(1)); }

  bool Open(const std::string& name, const StopSignal* stop) override;
  // Lets the bytes written leave first, as the Linux backend's close does.
  void Close() override { Release(nullptr); }
  bool IsOpen() const override { return open_; }
  void SetTimeouts(const CommTimeouts& timeouts) override { timeouts_ = timeouts; }
  LineResult Configure(const LineConfig& config, const StopSignal* stop) override;
  LineResult DiscardInput(const StopSignal* stop) override;
  LineResult ReadByte(uint8_t& byte, const StopSignal* stop) override;
  LineResult Write(const uint8_t* data, size_t count, const StopSignal* stop) override;
  LineResult WaitUntilSent(const StopSignal* stop) override;
  void NoteAnswer() override { backlog_.Answered(); }
  std::chrono::microseconds LineTimeLeft() const override { return backlog_.Left(time_.SteadyNow()); }
  LineAbilities Abilities() const override { return DeclaredAbilities(line_.kind(), rate_); }
  OpenFailure LastOpenFailure() const override { return open_failure_; }
  std::string LastOpenError() const override {
    return open_failure_ == OpenFailure::NotFound ? "No such file or directory" : "";
  }

 private:
  void Release(const StopSignal* stop);
  // The line as it stands now: caught up, and taken away once the run has
  // gone on far past any bound.
  void CatchUp();
  LineResult Fill(const StopSignal* stop);
  LineResult Send(const uint8_t* data, size_t count, const StopSignal* stop);
  LineResult WaitOutStuckWrite(size_t count, const StopSignal* stop);
  LineResult Drain(const StopSignal* stop);
  // The bound of a wait until sent from now: the last byte's arrival or the
  // line time of what is unanswered, whichever ends later.
  Micros DrainStepBound();
  void Strike(StepKind kind, uint32_t index, Moment moment, const StopSignal* stop);
  void NoteEnd(const StepLog::Begun& step, LineResult result);

  VirtualTime& time_;
  VirtualLine& line_;
  StepLog& log_;
  StepScript* script_ = nullptr;
  bool open_ = false;
  uint32_t rate_ = 0;
  CommTimeouts timeouts_{};
  ReadAhead read_ahead_;
  // Beside each byte read ahead and not read yet: when its answer was sent,
  // for the last byte of an answer (the line's count of what is answered).
  std::deque<std::optional<Micros>> unread_answers_;
  LineBacklog backlog_;
  OpenFailure open_failure_ = OpenFailure::None;
  bool corrupt_next_write_ = false;
  bool runaway_noted_ = false;
};

}  // namespace simulation
