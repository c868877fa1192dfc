#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/line_config.h"
#include "serial/line_backlog.h"
#include "serial/line_time.h"
#include "serial/line_notes.h"
#include "serial/read_ahead.h"
#include "serial/serial_device.h"

// Sets the rate and framing of `dcb` from `config`, binary, with no parity
// check and no flow control of any kind, DTR and RTS raised; false, and
// `dcb` untouched, when the configuration has no setting here.
bool SetLineConfig(const LineConfig& config, DCB& dcb);

// The line errors that ClearCommError reports (overrun, an input buffer
// overflow, framing, parity, a break); none for 0.
LineErrors LineErrorsOf(DWORD errors);

// Whether a Win32 error says that the port itself is gone (an adapter
// pulled out, a far end closed) rather than that a request was refused.
bool PortGoneError(DWORD error);

// A serial port through the Win32 communications calls: opened for
// exclusive use, overlapped reads and writes that a stop cancels at once,
// raw 8-bit, no flow control. The driver's own time-outs are off: reads wait
// for a byte, and the engine's time-out bounds the wait. Once the port has
// been found gone, every call says Broken at once until the next Open.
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
  LineResult Configure(const LineConfig& config, const StopSignal* stop) override;
  LineResult DiscardInput(const StopSignal* stop) override;
  LineResult ReadByte(uint8_t& byte, const StopSignal* stop) override;
  LineResult Write(const uint8_t* data, size_t count, const StopSignal* stop) override;
  // Watches the driver's count of queued output.
  LineResult WaitUntilSent(const StopSignal* stop) override;
  void NoteAnswer() override { backlog_.Answered(); }
  std::chrono::microseconds LineTimeLeft() const override { return backlog_.Left(); }
  // A handle taken over that is no port (a test's pipe) has no line
  // settings and no output queue to ask.
  LineAbilities Abilities() const override { return {comm_port_, rate_ != 0, comm_port_, {}}; }
  OpenFailure LastOpenFailure() const override { return open_failure_; }
  std::string LastOpenError() const override { return open_error_; }
  std::vector<std::string> LastNotes() const override { return notes_; }
  std::vector<std::string> TakeLineNotes() override;

  // Takes over `handle`, opened elsewhere with FILE_FLAG_OVERLAPPED, in
  // place of a port opened by name: a test's named pipe stands in for a port
  // whose far end can hang up. A pipe has no line settings: `rate` (bit/s)
  // is the one the write's time bounds count with.
  bool AdoptHandle(HANDLE handle, uint32_t rate);

 protected:
  // The driver's line state (GetCommState, SetCommState) as Configure reads
  // and sets it, so that a test can play a driver that rounds a rate or
  // will not take the old settings back. False with the system's error.
  virtual bool ReadLineState(DCB& dcb);
  virtual bool WriteLineState(const DCB& dcb);
  // The driver's line errors and queues (ClearCommError), asked after every
  // read and while a read waits, so that a test can pull the adapter out
  // from under a read the driver keeps pending. False with the system's error.
  virtual bool QueryLine(DWORD& errors, COMSTAT& status);

 private:
  // Close, with the wait for the last bytes ended by `stop` as well.
  void Release(const StopSignal* stop);
  class DcbDriver;
  // Reads what the device has into the read-ahead within the read time-out.
  LineResult ReadAvailable(const StopSignal* stop);
  // Collects the line errors the driver has seen since it was last asked;
  // false when the port is gone.
  bool CheckLine(COMSTAT* status);
  // Marks the port gone: the result of every call until the next Open.
  LineResult Broke();
  // The handle's events, made once it is open.
  bool MakeEvents();
  // Records why the open failed, releases the port, returns false.
  bool RefuseOpen(OpenFailure failure, DWORD error);

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE read_event_ = nullptr;   // of the overlapped reads
  HANDLE write_event_ = nullptr;  // of the overlapped writes
  CommTimeouts timeouts_{};
  uint32_t rate_ = 0;    // bit/s as the line is set, 0 when not known
  LineBacklog backlog_;
  bool broken_ = false;  // the port has gone away
  bool comm_port_ = true;  // the handle is a communications port, with line settings
  LineNotes line_notes_;
  std::vector<std::string> notes_;  // what the last Configure learnt beyond its result
  ReadAhead read_ahead_;
  OpenFailure open_failure_ = OpenFailure::None;
  std::string open_error_;
};
