#include "telnet_server.h"

#include <algorithm>

#include "baud_rate.h"

namespace gpsupload::sim {
namespace {

// The COM-PORT-OPTION's commands from the host that this server answers.
enum ComPortCommand : std::uint8_t {
  kSignature = 0,
  kSetBaudrate = 1,
  kSetDatasize = 2,
  kSetParity = 3,
  kSetStopsize = 4,
  kSetControl = 5,
  kSetLinestateMask = 10,
  kSetModemstateMask = 11,
  kPurgeData = 12,
};

constexpr char kSignatureText[] = "gpsupload-sim";

std::uint32_t BigEndian32(std::span<const std::uint8_t> value) {
  return std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 | std::uint32_t{value[2]} << 8 |
         value[3];
}

// SET-CONTROL: the questions (0, 4, 7, 10, 13) get the present state: no flow
// control, no break, DTR and RTS on, no inbound flow control. Settings are echoed.
std::uint8_t ControlAnswer(std::uint8_t value) {
  switch (value) {
    case 0: return 1;
    case 4: return 6;
    case 7: return 8;
    case 10: return 11;
    case 13: return 14;
    default: return value;
  }
}

}  // namespace

void TelnetServer::AppendData(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  for (const std::uint8_t byte : data) {
    out.push_back(byte);
    if (byte == kIac) out.push_back(kIac);
  }
}

std::vector<std::string> TelnetServer::TakeNotes() {
  std::vector<std::string> notes;
  notes.swap(notes_);
  return notes;
}

void TelnetServer::AppendLineByte(std::uint8_t byte, std::vector<LinePiece>& pieces) const {
  if (pieces.empty() || pieces.back().rate != rate_) pieces.push_back({{}, rate_});
  pieces.back().bytes.push_back(byte);
}

void TelnetServer::Receive(std::span<const std::uint8_t> bytes, std::vector<LinePiece>& pieces,
                           std::vector<std::uint8_t>& answers, std::size_t answer_room) {
  answers_end_ = answer_room > SIZE_MAX - answers.size() ? SIZE_MAX : answers.size() + answer_room;
  for (const std::uint8_t byte : bytes) Take(byte, pieces, answers);
}

void TelnetServer::Send(std::span<const std::uint8_t> answer, std::vector<std::uint8_t>& answers) {
  if (answer.size() > answers_end_ - std::min(answers.size(), answers_end_)) {
    ++dropped_answers_;
    return;
  }
  answers.insert(answers.end(), answer.begin(), answer.end());
}

void TelnetServer::Take(std::uint8_t byte, std::vector<LinePiece>& pieces, std::vector<std::uint8_t>& answers) {
  switch (state_) {
    case State::kData:
      if (byte == kIac) {
        state_ = State::kIac;
      } else {
        AppendLineByte(byte, pieces);
      }
      break;
    case State::kIac:
      if (byte == kIac) {
        AppendLineByte(kIac, pieces);
        state_ = State::kData;
      } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
        verb_ = byte;
        state_ = State::kOption;
      } else if (byte == kSb) {
        state_ = State::kSubOption;
      } else {
        state_ = State::kData;  // NOP, go-ahead and the like: nothing for a serial line
      }
      break;
    case State::kOption:
      OnNegotiation(verb_, byte, answers);
      state_ = State::kData;
      break;
    case State::kSubOption:
      sub_option_ = byte;
      value_.clear();
      state_ = State::kSubValue;
      break;
    case State::kSubValue:
      if (byte == kIac) {
        state_ = State::kSubIac;
      } else if (value_.size() < kMaxValue) {
        value_.push_back(byte);
      }
      break;
    case State::kSubIac:
      if (byte == kIac) {
        if (value_.size() < kMaxValue) value_.push_back(kIac);
        state_ = State::kSubValue;
        break;
      }
      // IAC SE ends it; a host that left out the SE ends it with its next command.
      if (sub_option_ == kComPortOption) OnComPort(answers);
      state_ = State::kData;
      if (byte != kSe) {
        state_ = State::kIac;
        Take(byte, pieces, answers);
      }
      break;
  }
}

void TelnetServer::OnNegotiation(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& answers) {
  Option& state = options_[option];
  const auto send = [this, &answers, option](std::uint8_t answer_verb) {
    const std::uint8_t answer[] = {kIac, answer_verb, option};
    Send(answer, answers);
  };
  switch (verb) {
    case kWill: {  // the host offers to perform the option
      if (state.him == Side::kYes) return;
      const bool accept = option == kBinary || option == kComPortOption;
      if (accept) state.him = Side::kYes;
      send(accept ? kDo : kDont);
      return;
    }
    case kWont:
      if (state.him == Side::kYes) send(kDont);
      state.him = Side::kNo;
      return;
    case kDo: {  // the host asks this side to perform it
      if (state.us == Side::kYes) return;
      const bool accept = option == kBinary;
      if (accept) state.us = Side::kYes;
      send(accept ? kWill : kWont);
      return;
    }
    case kDont:
      if (state.us == Side::kYes) send(kWont);
      state.us = Side::kNo;
      return;
    default:
      return;
  }
}

void TelnetServer::Answer(std::uint8_t command, std::span<const std::uint8_t> value,
                          std::vector<std::uint8_t>& answers) {
  // Made up in place: a host's flood of requests costs no allocation per answer. The
  // value is shorter than a sub-negotiation's cut, each byte at most doubled.
  std::array<std::uint8_t, 6 + 2 * kMaxValue> answer{kIac, kSb, kComPortOption,
                                                     static_cast<std::uint8_t>(command + kAnswerOffset)};
  std::size_t size = 4;
  for (const std::uint8_t byte : value) {
    answer[size++] = byte;
    if (byte == kIac) answer[size++] = kIac;
  }
  answer[size++] = kIac;
  answer[size++] = kSe;
  Send({answer.data(), size}, answers);
}

void TelnetServer::OnComPort(std::vector<std::uint8_t>& answers) {
  if (value_.empty()) return;
  const std::uint8_t command = value_[0];
  const std::span<const std::uint8_t> value(value_.data() + 1, value_.size() - 1);
  switch (command) {
    case kSignature:
      // An empty one asks for ours; a host's own signature needs no answer.
      if (value.empty()) {
        Answer(command, {reinterpret_cast<const std::uint8_t*>(kSignatureText), sizeof kSignatureText - 1},
               answers);
      }
      return;
    case kSetBaudrate: {
      if (value.size() != 4) return;
      // 0 asks for the rate; a rate the line cannot run at leaves it where it is, and
      // the answer says so.
      const std::uint32_t asked = BigEndian32(value);
      if (asked != 0 && IsStandardRate(asked) && asked != rate_) {
        notes_.push_back("the host set the line to " + std::to_string(asked) + " baud");
        rate_ = asked;
      } else if (asked != 0 && !IsStandardRate(asked)) {
        notes_.push_back("the host asked for " + std::to_string(asked) + " baud: kept at " +
                         std::to_string(rate_));
      }
      const std::uint8_t answer[] = {static_cast<std::uint8_t>(rate_ >> 24), static_cast<std::uint8_t>(rate_ >> 16),
                                     static_cast<std::uint8_t>(rate_ >> 8), static_cast<std::uint8_t>(rate_)};
      Answer(command, answer, answers);
      return;
    }
    case kSetDatasize:
    case kSetParity:
    case kSetStopsize: {
      if (value.size() != 1) return;
      std::uint8_t& setting =
          command == kSetDatasize ? data_size_ : (command == kSetParity ? parity_ : stop_size_);
      const bool valid = command == kSetDatasize ? (value[0] >= 5 && value[0] <= 8)
                                                 : (value[0] >= 1 && value[0] <= (command == kSetParity ? 5 : 3));
      if (valid) setting = value[0];
      const std::uint8_t answer[] = {setting};
      Answer(command, answer, answers);
      return;
    }
    case kSetControl: {
      if (value.size() != 1) return;
      const std::uint8_t answer[] = {ControlAnswer(value[0])};
      Answer(command, answer, answers);
      return;
    }
    case kSetLinestateMask:
    case kSetModemstateMask:
    case kPurgeData:
      // The purge has nothing to drop: what the receiver sent is on the connection
      // already, ahead of this answer, which is what the host's purge counts on.
      if (value.size() == 1) Answer(command, value, answers);
      return;
    default:
      return;  // flow control requests and the like: the line has no flow control
  }
}

}  // namespace gpsupload::sim
