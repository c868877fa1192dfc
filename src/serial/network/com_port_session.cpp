/*
 * Keeps the protocol state of one Telnet serial connection and builds the bytes for its caller to
 * send; it does no I/O itself. What arrives goes into Receive, where the decoder calls back into
 * OnData and OnCommand. These fill the caller's data, the queued negotiation answers and, through
 * OnComPort, the setting answers, the purge count and the line notes. The caller looks at the
 * state methods after each Receive to learn whether its wait is over. Start has to come first,
 * since it marks the options as asked for.
 */
#include "serial/network/com_port_session.h"

#include <algorithm>

namespace {

using telnet::ComPort;

std::string CommandName(ComPort command) {
  switch (command) {
    case ComPort::SetBaudrate: return "SET-BAUDRATE";
    case ComPort::SetDatasize: return "SET-DATASIZE";
    case ComPort::SetParity: return "SET-PARITY";
    case ComPort::SetStopsize: return "SET-STOPSIZE";
    default: return "command " + std::to_string(static_cast<int>(command));
  }
}

// ValueText indexes the value without a check of its own, so a value from the server has to pass
// this first: four bytes for a baud rate, one for the other settings.
bool HasValueSize(ComPort command, const std::vector<uint8_t>& value) {
  return value.size() == (command == ComPort::SetBaudrate ? 4u : 1u);
}

// A setting's value as words: "4800 baud", "8 data bits", "parity none".
std::string ValueText(ComPort command, const std::vector<uint8_t>& value) {
  switch (command) {
    case ComPort::SetBaudrate:
      // Most significant byte first: 00 00 12 C0 is 0x12C0, 4800 baud. The bytes are widened
      // before the shift so that a high first byte does not land in the sign bit of an int.
      return std::to_string(uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 |
                            uint32_t{value[2]} << 8 | value[3]) +
             " baud";
    case ComPort::SetDatasize: return std::to_string(value[0]) + " data bits";
    case ComPort::SetParity:
      switch (value[0]) {
        case 1: return "parity none";
        case 2: return "parity odd";
        case 3: return "parity even";
        case 4: return "parity mark";
        case 5: return "parity space";
        default: return "parity " + std::to_string(value[0]);
      }
    case ComPort::SetStopsize:
      switch (value[0]) {
        case 1: return "1 stop bit";
        case 2: return "2 stop bits";
        case 3: return "1.5 stop bits";
        default: return "stop size " + std::to_string(value[0]);
      }
    default: return {};
  }
}

std::string OptionName(uint8_t option) {
  return option == telnet::kBinary ? "BINARY" : "COM-PORT-OPTION";
}

}  // namespace

bool ComPortSession::WantUs(uint8_t option) const {
  return option == telnet::kBinary || (line_control_ && option == telnet::kComPort);
}

bool ComPortSession::WantHim(uint8_t option) const { return option == telnet::kBinary; }

std::vector<uint8_t> ComPortSession::Start() {
  std::vector<uint8_t> bytes;
  started_ = true;
  // With both sides in WantYes, OnCommand takes the server's WILL and DO as answers to these
  // requests and sends nothing back.
  options_[telnet::kBinary] = {Side::WantYes, Side::WantYes};
  telnet::AppendNegotiation(bytes, telnet::kWill, telnet::kBinary);
  telnet::AppendNegotiation(bytes, telnet::kDo, telnet::kBinary);
  if (line_control_) {
    options_[telnet::kComPort].us = Side::WantYes;
    telnet::AppendNegotiation(bytes, telnet::kWill, telnet::kComPort);
  }
  return bytes;
}

void ComPortSession::Receive(std::span<const uint8_t> bytes, std::vector<uint8_t>& data) {
  data_ = &data;
  decoder_.Feed(bytes, *this);
  // The pointer is borrowed from the caller for this call only; cleared, it cannot dangle, and
  // OnData drops what it gets without one.
  data_ = nullptr;
}

std::vector<uint8_t> ComPortSession::TakeOutgoing() {
  std::vector<uint8_t> bytes;
  bytes.swap(outgoing_);
  return bytes;
}

void ComPortSession::OnData(std::span<const uint8_t> data) {
  if (purge_pending_ || data_ == nullptr) return;
  data_->insert(data_->end(), data.begin(), data.end());
}

void ComPortSession::OnCommand(const telnet::Command& command) {
  Option& option = options_[command.option];
  switch (command.verb) {
    case telnet::kWill:
      // In WantYes the WILL answers our DO and needs no reply. In No it is the server's own offer
      // and gets one. In Yes it repeats what is agreed, and a reply could start a loop.
      if (option.him == Side::WantYes) {
        option.him = Side::Yes;
      } else if (option.him == Side::No) {
        const bool accept = WantHim(command.option);
        if (accept) option.him = Side::Yes;
        telnet::AppendNegotiation(outgoing_, accept ? telnet::kDo : telnet::kDont, command.option);
      }
      return;
    case telnet::kWont:
      // Only the end of an agreed option is acknowledged. A WONT in WantYes is the refusal of our
      // request, and No then makes RefusedOption report it if the option is needed.
      if (option.him == Side::Yes) telnet::AppendNegotiation(outgoing_, telnet::kDont, command.option);
      option.him = Side::No;
      return;
    case telnet::kDo:
      // The same three cases as for WILL, for our own side of the option.
      if (option.us == Side::WantYes) {
        option.us = Side::Yes;
      } else if (option.us == Side::No) {
        const bool accept = WantUs(command.option);
        if (accept) option.us = Side::Yes;
        telnet::AppendNegotiation(outgoing_, accept ? telnet::kWill : telnet::kWont, command.option);
      }
      return;
    case telnet::kDont:
      if (option.us == Side::Yes) telnet::AppendNegotiation(outgoing_, telnet::kWont, command.option);
      option.us = Side::No;
      return;
    case telnet::kSb:
      if (command.option == telnet::kComPort) OnComPort(command.value);
      return;
    default:
      return;  // NOP, go-ahead and the like carry nothing for a serial line
  }
}

void ComPortSession::OnComPort(std::span<const uint8_t> value) {
  // The server's codes are the client's plus kServerCode. Anything lower is no answer, and the
  // subtraction below would go negative.
  if (value.empty() || value[0] < telnet::kServerCode) return;
  const auto command = static_cast<ComPort>(value[0] - telnet::kServerCode);
  switch (command) {
    case ComPort::SetBaudrate:
    case ComPort::SetDatasize:
    case ComPort::SetParity:
    case ComPort::SetStopsize:
      // Late commands are served first, as their answers were due earlier. If 4800 baud timed out
      // and 9600 was then asked for, the first SET-BAUDRATE answer only removes the late entry and
      // the second one reaches awaited_.
      if (const auto late = std::find(late_.begin(), late_.end(), command); late != late_.end()) {
        late_.erase(late);  // the answer to a command given up on
        return;
      }
      for (Awaited& awaited : awaited_) {
        if (awaited.command == command && !awaited.answer) {
          // The code byte is cut off. An answer without a value becomes an empty vector, which is
          // still an answer and compares as different.
          awaited.answer.emplace(value.begin() + 1, value.end());
          break;
        }
      }
      return;
    case ComPort::PurgeData:
      // The check keeps an answer nobody asked for from wrapping the unsigned count. With two
      // purges out, the first answer takes it from 2 to 1 and data is still dropped; the second
      // ends the purge.
      if (purges_unanswered_ > 0) --purges_unanswered_;
      if (purges_unanswered_ == 0) purge_pending_ = false;
      return;
    case ComPort::NotifyLinestate:
      if (value.size() >= 2) {
        // The far UART's line state register: overrun, parity, framing, break.
        const uint8_t state = value[1];
        LineErrors errors;
        // Several bits may be set at once: 0x0A gives both overrun and framing.
        errors.overrun = (state & 0x02) != 0;
        errors.parity = (state & 0x04) != 0;
        errors.framing = (state & 0x08) != 0;
        errors.line_break = (state & 0x10) != 0;
        line_notes_.Add(errors);
      }
      return;
    case ComPort::FlowcontrolSuspend:
      line_notes_.Add("the server holds the data back (flow control)");
      return;
    case ComPort::FlowcontrolResume:
      line_notes_.Add("the server takes data again (flow control)");
      return;
    default:
      return;  // the signature, the masks, SET-CONTROL, the modem state: nothing asked, nothing to do
  }
}

ComPortSession::Negotiation ComPortSession::NegotiationState() const {
  if (!started_) return Negotiation::Pending;
  if (!RefusedOption().empty()) return Negotiation::Refused;
  const Option& binary = options_[telnet::kBinary];
  const bool ready = binary.us == Side::Yes && binary.him == Side::Yes &&
                     (!line_control_ || options_[telnet::kComPort].us == Side::Yes);
  return ready ? Negotiation::Ready : Negotiation::Pending;
}

std::string ComPortSession::RefusedOption() const {
  // Each side begins as No, which would read as a refusal before anything was asked. After Start,
  // No comes only from a WONT or DONT, so an option withdrawn later counts as refused too.
  if (!started_) return {};
  const Option& binary = options_[telnet::kBinary];
  if (binary.us == Side::No || binary.him == Side::No) return OptionName(telnet::kBinary);
  if (line_control_ && options_[telnet::kComPort].us == Side::No) return OptionName(telnet::kComPort);
  return {};
}

std::vector<uint8_t> ComPortSession::RequestLineSettings(const LineConfig& config) {
  std::vector<uint8_t> bytes;
  // Only unanswered commands become late, in the order sent; an answered one has nothing more to
  // come and would swallow the next answer.
  for (const Awaited& awaited : awaited_) {
    if (!awaited.answer) late_.push_back(awaited.command);
  }
  while (late_.size() > kMaxLate) late_.pop_front();
  awaited_.clear();
  for (const telnet::Setting& setting : telnet::LineSettings(config)) {
    telnet::AppendComPort(bytes, setting.command, setting.value);
    awaited_.push_back({setting.command, setting.value, std::nullopt});
  }
  return bytes;
}

ComPortSession::Answer ComPortSession::LineSettingsAnswer() const {
  // Without this an empty list would pass the loop and count as confirmed.
  if (awaited_.empty()) return Answer::Pending;
  bool all = true;
  for (const Awaited& awaited : awaited_) {
    if (!awaited.answer) {
      all = false;
    } else if (*awaited.answer != awaited.wanted) {
      // Returns without waiting for the rest. Commands still unanswered stay in awaited_, and the
      // next RequestLineSettings moves them to late_.
      return Answer::Differs;
    }
  }
  return all ? Answer::Confirmed : Answer::Pending;
}

std::string ComPortSession::LineSettingsDifference() const {
  std::string text;
  for (const Awaited& awaited : awaited_) {
    if (!awaited.answer || *awaited.answer == awaited.wanted) continue;
    if (!text.empty()) text += "; ";
    if (!HasValueSize(awaited.command, *awaited.answer)) {
      text += "the server answered " + CommandName(awaited.command) + " with a " +
              std::to_string(awaited.answer->size()) + "-byte value";
    } else {
      text += "the server set " + ValueText(awaited.command, *awaited.answer) + " instead of " +
              ValueText(awaited.command, awaited.wanted);
    }
  }
  return text;
}

std::string ComPortSession::UnansweredSettings() const {
  std::string text;
  for (const Awaited& awaited : awaited_) {
    if (awaited.answer) continue;
    if (!text.empty()) text += ", ";
    text += CommandName(awaited.command);
  }
  return text;
}

std::vector<uint8_t> ComPortSession::RequestPurge() {
  std::vector<uint8_t> bytes;
  const uint8_t what = telnet::kPurgeReceived;
  telnet::AppendComPort(bytes, ComPort::PurgeData, {&what, 1});
  // Counted for each request, even if EndPurgeWait follows: the count, unlike the flag, survives a
  // wait given up, so the late answer is still recognized.
  ++purges_unanswered_;
  purge_pending_ = true;
  return bytes;
}
