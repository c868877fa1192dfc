#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/network/com_port_session.h"
#include "serial/runtime/deadline.h"
#include "serial/line_config.h"
#include "serial/line_settings_change.h"
#include "serial/line_backlog.h"
#include "serial/line_time.h"
#include "serial/read_ahead.h"
#include "serial/serial_device.h"
#include "serial/network/tcp_connection.h"

// A serial line on another machine, reached through a server there by a
// network port name (rfc2217://HOST:PORT or socket://HOST:PORT). It behaves
// as a local port does: the read time-out, Terminate at once in every wait,
// input dropped before a frame. Over rfc2217:// the line settings reach the
// far line and are confirmed by the server; over socket:// the far line
// keeps the settings its server gave it, and Configure says so in its note.
//
// A write returns once the connection has taken the bytes: the far line
// sends them on its own time. What needs that time waits for it: a speed
// change goes out only after the bytes before it have had their line time,
// since the server switches at once and has no way to drain first; and so
// does the end of the connection, at which the server resets its line.
class NetworkSerialDevice : public SerialDevice {
 public:
  // How long the device waits for the other side; tests shorten them.
  struct Limits {
    std::chrono::milliseconds connect{5000};  // the name's lookup and the connection
    std::chrono::milliseconds answer{3000};   // the server's answer to negotiation, settings, purge
    // At close: the longest wait for the line time of the last bytes. A
    // stop (Ctrl-C) ends with a close, and the program is to be gone within
    // half a second whatever the server does.
    std::chrono::milliseconds close{400};
  };

  NetworkSerialDevice() = default;
  explicit NetworkSerialDevice(Limits limits) : limits_(limits) {}
  ~NetworkSerialDevice() override;
  NetworkSerialDevice(const NetworkSerialDevice&) = delete;
  NetworkSerialDevice& operator=(const NetworkSerialDevice&) = delete;

  bool Open(const std::string& name, const StopSignal* stop) override;
  void Close() override { Close(nullptr); }
  // Close with its waits (the last bytes' line time, the server's end of
  // the connection) ending at once on `stop`: for a close while Terminate
  // may come, as the search's move to the next port. Without a stop the
  // last bytes (the end frame) get their line time.
  void Close(const StopSignal* stop);
  bool IsOpen() const override { return connection_.IsOpen(); }
  void SetTimeouts(const CommTimeouts& timeouts) override { timeouts_ = timeouts; }
  LineResult Configure(const LineConfig& config, const StopSignal* stop) override;
  LineResult DiscardInput(const StopSignal* stop) override;
  LineResult ReadByte(uint8_t& byte, const StopSignal* stop) override;
  LineResult Write(const uint8_t* data, size_t count, const StopSignal* stop) override;
  // Waits out the line time of what was written, as a speed change does.
  LineResult WaitUntilSent(const StopSignal* stop) override;
  void NoteAnswer() override { backlog_.Answered(); }
  std::chrono::microseconds LineTimeLeft() const override { return backlog_.Left(); }
  // No drain to observe; over socket:// no line control and a rate taken on
  // trust; over rfc2217:// a change of settings waits for the server's
  // answer: twice the slowest answer it has given and a margin, within the
  // answer limit.
  LineAbilities Abilities() const override;
  OpenFailure LastOpenFailure() const override { return open_failure_; }
  std::string LastOpenError() const override { return open_error_; }
  std::vector<std::string> LastNotes() const override { return notes_; }
  // What the server reported of the far line (rfc2217:// only).
  std::vector<std::string> TakeLineNotes() override;

 private:
  using SteadyClock = std::chrono::steady_clock;
  enum class Wait { Done, TimedOut, Stopped, Broken };

  // Records why the open failed, drops the connection, returns false.
  bool RefuseOpen(OpenFailure failure, const std::string& reason);
  // The TCP connection to the first address of `host` that takes it.
  bool Connect(const std::string& host, uint16_t port, const StopSignal* stop);
  // BINARY and COM-PORT-OPTION agreed, and whether the server answers a purge.
  bool Negotiate(const StopSignal* stop);
  // Reads from the connection until `done()` holds, the deadline passes,
  // the stop comes or the connection breaks.
  template <class Done>
  Wait WaitUntil(Done done, const Deadline& deadline, const StopSignal* stop);
  // One read of what has arrived: the line's bytes to the read-ahead.
  void Receive();
  // Sends unsent_ and then `bytes`, waiting for room until `deadline`; what
  // has not gone by then is dropped (TimedOut).
  Wait SendAll(const std::vector<uint8_t>& bytes, const Deadline& deadline, const StopSignal* stop);
  // Sends what of unsent_ the connection takes now.
  void SendWhatFits();
  class SettingsCalls;
  // Asks the server for `config` and waits for its answer: Done when it
  // confirmed every value, Failed (with a note) when it set another,
  // NoAnswer when it did not answer in time.
  LineSettingsCalls::Call AskForSettings(const LineConfig& config, const StopSignal* stop);
  // Keeps how long the server took to answer what was sent at `asked`.
  void NoteAnswerTime(SteadyClock::time_point asked);
  // When the far line has sent what was written, with the drain margin
  // every device waits (kDrainMargin; the network may also deliver a speed
  // change a little sooner than the bytes before it): the server tells
  // nothing of its line's queue, so the bytes get their line time from when
  // the connection took them. Waited for before a speed change, before the
  // connection ends and by WaitUntilSent.
  Deadline LineFree() const;
  // The rate the far line's bytes are counted at: over rfc2217:// the one
  // the server confirmed, over socket:// the one last asked for (the server
  // is not told, the far line is taken to run at it); 0 while none is known,
  // and then no line time is counted.
  uint32_t LineRate() const;

  Limits limits_;
  TcpConnection connection_;
  bool broken_ = false;  // the server hung up or the connection failed
  std::optional<ComPortSession> session_;  // rfc2217:// only
  CommTimeouts timeouts_{};
  ReadAhead read_ahead_;
  std::vector<uint8_t> decoded_;  // the line's bytes of one read, out of their Telnet coding
  std::vector<uint8_t> unsent_;   // bytes for the server the connection has not taken yet
  telnet::Framing framing_;       // where the bytes the connection took stand in the Telnet stream
  std::vector<uint8_t> outgoing_;  // a write's bytes as they go on the connection
  std::optional<LineConfig> confirmed_;  // the settings the server last confirmed
  uint32_t asked_rate_ = 0;  // socket:// only: the rate Configure last asked for
  LineBacklog backlog_;  // when the far line has sent what was written
  bool purge_answered_ = false;  // the server answers PURGE-DATA
  Deadline purge_deadline_ = Deadline::Never();
  std::chrono::microseconds slowest_answer_{0};  // the longest the server took to answer, all told
  size_t received_ = 0;  // bytes taken from the connection, all told
  OpenFailure open_failure_ = OpenFailure::None;
  std::string open_error_;
  std::vector<std::string> notes_;
};
