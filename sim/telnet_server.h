#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "line.h"

namespace gpsupload::sim {

// The server's side of a Telnet connection that carries a serial line with the
// COM-PORT-OPTION (RFC 2217), free of any I/O: it splits what the host sends into
// the line's data and its commands, keeps the far line's settings the host asked for,
// and gives the answers to send back. Written on its own, apart from the uploader's
// client side, so each checks the other.
//
// BINARY is taken both ways and the COM-PORT-OPTION from the host; anything else
// offered or asked for is refused. Each option is answered once, so no WILL/DO loop.
//
// The answers can be held to a room the caller gives: one that does not fit whole is
// dropped, as a reply lost on the way, while its request still acts (the speed set is
// the line's speed). A host that reads none of its answers cannot make them pile up.
class TelnetServer {
 public:
  static constexpr std::uint8_t kIac = 255;
  static constexpr std::uint8_t kDont = 254;
  static constexpr std::uint8_t kDo = 253;
  static constexpr std::uint8_t kWont = 252;
  static constexpr std::uint8_t kWill = 251;
  static constexpr std::uint8_t kSb = 250;
  static constexpr std::uint8_t kSe = 240;
  static constexpr std::uint8_t kBinary = 0;
  static constexpr std::uint8_t kComPortOption = 44;
  // The server's answer to a host's command carries the command's code plus this.
  static constexpr std::uint8_t kAnswerOffset = 100;
  // A sub-negotiation longer than this is cut (no command of the option needs more).
  static constexpr std::size_t kMaxValue = 64;

  // `rate` is where the far line stands until the host sets it.
  explicit TelnetServer(std::uint32_t rate) : rate_(rate) {}

  // Takes bytes from the connection. The line's data goes to `pieces`, a new piece
  // wherever the host changed the speed; answers are appended to `answers`, up to
  // `answer_room` bytes of them.
  void Receive(std::span<const std::uint8_t> bytes, std::vector<LinePiece>& pieces,
               std::vector<std::uint8_t>& answers, std::size_t answer_room = SIZE_MAX);

  // The speed the host has set the far line to.
  std::uint32_t Rate() const { return rate_; }
  // One line per setting the host changed since the last call, for the log.
  std::vector<std::string> TakeNotes();
  // Answers dropped for want of room since the session began.
  std::uint64_t DroppedAnswers() const { return dropped_answers_; }

  // The line's data as it goes on the connection: every 0xFF doubled.
  static void AppendData(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

 private:
  enum class State { kData, kIac, kOption, kSubOption, kSubValue, kSubIac };
  enum class Side : std::uint8_t { kNo, kYes };
  struct Option {
    Side us = Side::kNo;   // this side performs it (WILL)
    Side him = Side::kNo;  // the host performs it (DO)
  };

  void Take(std::uint8_t byte, std::vector<LinePiece>& pieces, std::vector<std::uint8_t>& answers);
  void AppendLineByte(std::uint8_t byte, std::vector<LinePiece>& pieces) const;
  void OnNegotiation(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& answers);
  void OnComPort(std::vector<std::uint8_t>& answers);
  void Answer(std::uint8_t command, std::span<const std::uint8_t> value, std::vector<std::uint8_t>& answers);
  // Appends one answer whole, or drops it when it does not fit the room.
  void Send(std::span<const std::uint8_t> answer, std::vector<std::uint8_t>& answers);

  std::uint32_t rate_;
  std::uint8_t data_size_ = 8;
  std::uint8_t parity_ = 1;     // none
  std::uint8_t stop_size_ = 1;  // one stop bit
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::uint8_t sub_option_ = 0;
  std::vector<std::uint8_t> value_;
  std::array<Option, 256> options_{};
  std::vector<std::string> notes_;
  std::size_t answers_end_ = SIZE_MAX;  // where this call's answers must stop
  std::uint64_t dropped_answers_ = 0;
};

}  // namespace gpsupload::sim
