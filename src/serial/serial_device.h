#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/comm_timeouts.h"
#include "serial/line_config.h"

class StopSignal;

// Why the last Open failed, for front ends that want to give a hint after
// the one message the protocol reports. The last five are a network port's:
// its host name does not resolve, nothing listens at its port, no answer in
// time, its server offers no line control (rfc2217://), or the server hung
// up at once (its serial port in use or missing there).
enum class OpenFailure {
  None,
  NotFound,
  PermissionDenied,
  Busy,
  NotASerialPort,
  Other,
  HostNotFound,
  ConnectionRefused,
  NoAnswer,
  NoLineControl,
  ConnectionClosed,
};

// How a read, a write or a change of line settings ended. Done: the byte
// came, the bytes are on the line, the settings are in force. TimedOut: the
// read time-out passed with nothing (the receiver may be thinking), or a
// write the line did not take within its bound. Refused: the device did not
// take the settings (a rate it cannot run at, a far end that did not
// confirm them); the line is as it was as far as the device can tell (a
// driver that took part of them is given the old ones back). Stopped: the
// caller's stop came first. Broken: the port has gone away (the adapter
// pulled out, the line hung up, the network server gone, the port not
// open), or its settings are neither those asked nor those before (the old
// ones would not go back); nothing more will come through it.
enum class LineResult { Done, TimedOut, Refused, Stopped, Broken };

// What a device can do, as stm32flash's port interface declares its flags,
// so that the rules shared above it ask instead of guessing.
struct LineAbilities {
  // Settings reach the line (a raw network port has no line control).
  bool line_control = true;
  // The rate bytes are counted at is the line's own, not one taken on trust.
  bool rate_known = true;
  // The driver says when its last byte has gone; where it cannot (a network
  // port), the wait until sent waits out the counted line time.
  bool drain_observable = true;
  // How long a change of settings may take before the far end has
  // confirmed it (a network port's server); zero where a driver takes it at
  // once. A stop's end frame that needs a speed change first allows this.
  std::chrono::milliseconds settings_answer{0};
};

// One serial port at a time, reached by name. This is the platform side of
// the serial link; the messages about opening belong to the caller.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Closes the port in use (if any), then opens `name` for exclusive use.
  // An open that takes time (a connection over the network) ends at once,
  // and fails, when `stop` is requested.
  virtual bool Open(const std::string& name, const StopSignal* stop) = 0;
  // Lets the bytes written leave first, within WaitUntilSent's bound (a
  // close may cut what the driver still holds: the end frame), then closes.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual void SetTimeouts(const CommTimeouts& timeouts) = 0;
  // Sets the line's rate and framing. A device that waits for a
  // confirmation stops waiting when `stop` is requested.
  virtual LineResult Configure(const LineConfig& config, const StopSignal* stop) = 0;
  // Drops whatever the far end sent that has not been read yet, so that the
  // next read can only bring what comes after this moment. Done, Stopped or
  // Broken.
  virtual LineResult DiscardInput(const StopSignal* stop) = 0;
  // Reads one byte within the read total time-out; `byte` is untouched
  // unless the result is Done. The stop ends the wait at once.
  virtual LineResult ReadByte(uint8_t& byte, const StopSignal* stop) = 0;
  // Hands all bytes to the driver in one go and returns: the next read can
  // start while they are still on their way out. A driver that has no room
  // for them within a bound of its own (their line time and a full
  // buffer's) gives TimedOut. The stop ends the wait at once.
  virtual LineResult Write(const uint8_t* data, size_t count, const StopSignal* stop) = 0;
  // Waits until the bytes written have left the computer, where a byte
  // still on its way would be lost or cut: before the line's rate changes
  // and before a close (Close waits so itself). Bounded by the line time of
  // what can still be on its way and a margin, since not every driver says
  // when its last byte has gone; a driver that says its queue and its
  // transmitter are empty is believed at once; the stop ends it at once.
  // Done (at once when no port is open), Stopped or Broken. No default: a
  // layer around a device that left it out would skip the wait unseen.
  virtual LineResult WaitUntilSent(const StopSignal* stop) = 0;
  // The far end has answered a request (a frame's reply, the version
  // sentence, the hello, the handshake's OK): everything written before it
  // has arrived, and nothing of it is still on its way. Bytes the far end
  // sends on its own prove nothing and are not noted. No default, as above.
  virtual void NoteAnswer() = 0;
  // The line time still ahead of the bytes written, at the line's rate: how
  // long a reply to them cannot have come yet. Never more than the bytes
  // written since the last answer, nor more than can be in flight; zero
  // when the line is idle.
  virtual std::chrono::microseconds LineTimeLeft() const = 0;
  // What the open port can do. No default: a layer around a device must
  // pass on what the device says.
  virtual LineAbilities Abilities() const = 0;

  virtual OpenFailure LastOpenFailure() const { return OpenFailure::None; }
  // The system's words for the last failed open ("Permission denied"), or empty.
  virtual std::string LastOpenError() const { return {}; }
  // What the last Open or Configure learnt beyond its result, a line each,
  // for the trace: a network port's connection, the settings its server
  // confirmed or why they were not; for a local port only why the settings
  // from before a refused Configure could not be put back.
  virtual std::vector<std::string> LastNotes() const { return {}; }
  // What the line itself reported since the last call (a UART's overrun,
  // framing or parity errors), a line each, for the trace; each is handed
  // out once. Empty where the device cannot tell.
  virtual std::vector<std::string> TakeLineNotes() { return {}; }
};
