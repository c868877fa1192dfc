/*
 * Encodes what goes out on a Telnet connection and takes apart what comes in. The Append functions
 * build the outgoing bytes, and Framing follows those actually sent, so that a cut send can still
 * finish its unit. Decoder runs its own state machine over the incoming bytes and hands data and
 * commands to a sink; the two directions share no state.
 */
#include "serial/network/telnet_codec.h"

namespace telnet {

void AppendData(std::vector<uint8_t>& out, std::span<const uint8_t> data) {
  for (const uint8_t byte : data) {
    out.push_back(byte);
    if (byte == kIac) out.push_back(kIac);
  }
}

void AppendNegotiation(std::vector<uint8_t>& out, uint8_t verb, uint8_t option) {
  out.insert(out.end(), {kIac, verb, option});
}

void AppendComPort(std::vector<uint8_t>& out, ComPort command, std::span<const uint8_t> value) {
  out.insert(out.end(), {kIac, kSb, kComPort, static_cast<uint8_t>(command)});
  AppendData(out, value);
  out.insert(out.end(), {kIac, kSe});
}

// The rate is split by shifts, whatever the host's byte order: 115200 is 0x0001C200 and gives 00
// 01 C2 00. A 0xFF among the values stays single here, since AppendComPort does the doubling.
std::array<Setting, 4> LineSettings(const LineConfig& config) {
  uint8_t parity = kParityNone;
  if (config.parity == LineConfig::Parity::Odd) parity = kParityOdd;
  if (config.parity == LineConfig::Parity::Even) parity = kParityEven;
  return {{
      {ComPort::SetBaudrate,
       {static_cast<uint8_t>(config.rate >> 24), static_cast<uint8_t>(config.rate >> 16),
        static_cast<uint8_t>(config.rate >> 8), static_cast<uint8_t>(config.rate)}},
      {ComPort::SetDatasize, {config.data_bits}},
      {ComPort::SetParity, {parity}},
      {ComPort::SetStopsize, {config.stop_bits == 2 ? kStopBits2 : kStopBits1}},
  }};
}

Framing::State Framing::Next(State state, uint8_t byte) {
  switch (state) {
    case State::Data: return byte == kIac ? State::Iac : State::Data;
    case State::Iac:
      if (byte == kSb) return State::Sub;
      if (byte >= kWill && byte <= kDont) return State::Option;
      return State::Data;  // a doubled IAC, or a lone command
    case State::Option: return State::Data;
    case State::Sub: return byte == kIac ? State::SubIac : State::Sub;
    case State::SubIac: return byte == kSe ? State::Data : State::Sub;
  }
  return State::Data;
}

void Framing::Sent(std::span<const uint8_t> bytes) {
  for (const uint8_t byte : bytes) state_ = Next(state_, byte);
}

// Works on a copy of the state, so asking changes nothing. If FF 41 is pending after the first FF
// of an escaped pair, the second FF leads back to Data and the result is 1. If the unit does not
// end within `pending`, the result is its whole size.
size_t Framing::UnitRest(std::span<const uint8_t> pending) const {
  State state = state_;
  size_t count = 0;
  while (state != State::Data && count < pending.size()) state = Next(state, pending[count++]);
  return count;
}

// The reset keeps one command's verb, option and value out of the next.
void Decoder::Emit(Sink& sink) {
  sink.OnCommand(command_);
  command_ = {};
}

void Decoder::Feed(std::span<const uint8_t> bytes, Sink& sink) {
  std::vector<uint8_t> data;
  data.reserve(bytes.size());
  // Run before each command is reported, so the sink gets the data that preceded it first.
  const auto flush = [&] {
    if (data.empty()) return;
    sink.OnData(data);
    data.clear();
  };
  for (const uint8_t byte : bytes) {
    switch (state_) {
      case State::Data:
        if (byte == kIac) {
          state_ = State::Iac;
        } else {
          data.push_back(byte);
        }
        break;
      case State::SubIac:
        if (byte == kIac) {
          // A doubled IAC inside a sub-negotiation is a value byte.
          if (command_.value.size() < kMaxValue) command_.value.push_back(kIac);
          state_ = State::SubValue;
          break;
        }
        // IAC SE ends it; IAC and any other command ends it too (the server
        // left out its SE), and the command counts as given.
        flush();
        Emit(sink);
        state_ = State::Data;
        // SE is used up here. Another byte is treated as following a fresh IAC, so a WILL still
        // opens its negotiation.
        if (byte == kSe) break;
        [[fallthrough]];
      case State::Iac:
        if (byte == kIac) {
          data.push_back(kIac);
          state_ = State::Data;
        } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
          command_.verb = byte;
          state_ = State::Option;
        } else if (byte == kSb) {
          state_ = State::SubOption;
        } else {
          flush();
          sink.OnCommand(Command{byte, 0, {}});
          state_ = State::Data;
        }
        break;
      case State::Option:
        command_.option = byte;
        flush();
        Emit(sink);
        state_ = State::Data;
        break;
      case State::SubOption:
        command_ = Command{kSb, byte, {}};
        state_ = State::SubValue;
        break;
      case State::SubValue:
        // Bytes past kMaxValue are dropped but still scanned, so the end of an overlong value is
        // found.
        if (byte == kIac) {
          state_ = State::SubIac;
        } else if (command_.value.size() < kMaxValue) {
          command_.value.push_back(byte);
        }
        break;
    }
  }
  // Data never waits for the next call; only the state and a partly read command do.
  flush();
}

}  // namespace telnet
