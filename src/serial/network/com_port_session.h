#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "serial/line_config.h"
#include "serial/line_notes.h"
#include "serial/network/telnet_codec.h"

// The client's side of a Telnet connection to a serial port server, without
// the I/O: what to send to set the connection up, the answers to the
// server's negotiation, the data of the serial line out of what arrives,
// and the server's answers to line settings and purges.
//
// Negotiation keeps one state per option and side, so an option is asked
// for once and answered once: no WILL/DO loops. BINARY is asked for both
// ways; with line control, COM-PORT-OPTION too. Everything else the server
// offers or asks for is refused.
class ComPortSession : private telnet::Decoder::Sink {
 public:
  explicit ComPortSession(bool line_control) : line_control_(line_control) {}

  // The first bytes to send: WILL BINARY, DO BINARY and, with line control,
  // WILL COM-PORT-OPTION.
  std::vector<uint8_t> Start();

  // Takes what arrived: the serial line's bytes go to `data`, answers to the
  // server's negotiation to Outgoing(); notifications are consumed.
  void Receive(std::span<const uint8_t> bytes, std::vector<uint8_t>& data);
  // What the session has to send by itself (answers to negotiation). Taken:
  // the caller sends it.
  std::vector<uint8_t> TakeOutgoing();

  enum class Negotiation { Pending, Ready, Refused };
  Negotiation NegotiationState() const;
  // Which option the server refused ("COM-PORT-OPTION"), when Refused.
  std::string RefusedOption() const;

  // The four SET-* commands of `config`; the answers are awaited from here.
  // The server answers each command in the order it came, so the answers to
  // commands sent earlier and given up on (a Configure that timed out) are
  // still on their way: each answer goes to its own command, the oldest
  // unanswered first, and a late "4800" never confirms a later "9600".
  std::vector<uint8_t> RequestLineSettings(const LineConfig& config);
  enum class Answer { Pending, Confirmed, Differs };
  // Confirmed when the server has echoed each value; Differs as soon as one
  // answer has another value (a setting refused or changed).
  Answer LineSettingsAnswer() const;
  // What differs, as words: "the server set 9600 baud instead of 4800".
  std::string LineSettingsDifference() const;
  // The SET-* commands not answered yet, as their names.
  std::string UnansweredSettings() const;

  // PURGE-DATA for the input the server holds. Until its answer comes, the
  // data arriving left the server before the purge and is dropped. The
  // answers of earlier purges given up on are counted off first: a late one
  // does not end this purge.
  std::vector<uint8_t> RequestPurge();
  bool PurgePending() const { return purge_pending_; }
  // Stops waiting for the purge's answer: data counts again from here. Its
  // answer, should it still come, is counted off as a late one.
  void EndPurgeWait() { purge_pending_ = false; }

  // What the server reported of the far line since the last call, a line
  // each, for the trace: its line errors (NOTIFY-LINESTATE) and its flow
  // control holding the data back or letting it go again.
  std::vector<std::string> TakeLineNotes() { return line_notes_.Take(); }

 private:
  // One side of one option. A request of ours sits in WantYes until the
  // server answers it.
  enum class Side : uint8_t { No, Yes, WantYes };
  struct Option {
    Side us = Side::No;   // we perform it (WILL)
    Side him = Side::No;  // the server performs it (DO)
  };
  // A setting awaited from the server: the command's code and its value.
  struct Awaited {
    telnet::ComPort command;
    std::vector<uint8_t> wanted;
    std::optional<std::vector<uint8_t>> answer;
  };

  void OnData(std::span<const uint8_t> data) override;
  void OnCommand(const telnet::Command& command) override;
  void OnComPort(std::span<const uint8_t> value);
  bool WantUs(uint8_t option) const;
  bool WantHim(uint8_t option) const;

  bool line_control_;
  bool started_ = false;
  telnet::Decoder decoder_;
  std::array<Option, 256> options_{};
  std::vector<uint8_t> outgoing_;
  std::vector<uint8_t>* data_ = nullptr;  // where Receive puts the data, while it runs
  std::vector<Awaited> awaited_;
  // SET-* commands given up on, in the order sent, whose answers are still
  // to come. Bounded: a server that answers none of them never confirms
  // anything anyway, and the oldest are forgotten.
  std::deque<telnet::ComPort> late_;
  static constexpr size_t kMaxLate = 64;
  uint32_t purges_unanswered_ = 0;  // sent, answer not yet counted off
  bool purge_pending_ = false;
  LineNotes line_notes_;
};
