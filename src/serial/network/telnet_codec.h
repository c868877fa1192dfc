#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "serial/line_config.h"

// The bytes of a Telnet connection that carries a serial line: data with
// every 0xFF (IAC) doubled, option negotiation, and the COM-PORT-OPTION's
// sub-negotiations that set the far line and report on it. No I/O here: the
// network device moves the bytes.
namespace telnet {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;  // sub-negotiation begins
inline constexpr uint8_t kSe = 240;  // sub-negotiation ends

inline constexpr uint8_t kBinary = 0;    // 8-bit data, no CR/NUL stuffing
inline constexpr uint8_t kComPort = 44;  // COM-PORT-OPTION: the far line's settings

// COM-PORT-OPTION commands as a client sends them; the server's answer to
// each, and its own notifications, carry the code plus kServerCode.
enum class ComPort : uint8_t {
  Signature = 0,
  SetBaudrate = 1,
  SetDatasize = 2,
  SetParity = 3,
  SetStopsize = 4,
  SetControl = 5,
  NotifyLinestate = 6,
  NotifyModemstate = 7,
  FlowcontrolSuspend = 8,
  FlowcontrolResume = 9,
  SetLinestateMask = 10,
  SetModemstateMask = 11,
  PurgeData = 12,
};
inline constexpr uint8_t kServerCode = 100;

// SET-PARITY and SET-STOPSIZE values.
inline constexpr uint8_t kParityNone = 1;
inline constexpr uint8_t kParityOdd = 2;
inline constexpr uint8_t kParityEven = 3;
inline constexpr uint8_t kStopBits1 = 1;
inline constexpr uint8_t kStopBits2 = 2;
// PURGE-DATA value: what the server has received from the line and not sent yet.
inline constexpr uint8_t kPurgeReceived = 1;

// Data as it goes on the connection: each IAC doubled.
void AppendData(std::vector<uint8_t>& out, std::span<const uint8_t> data);
// IAC verb option.
void AppendNegotiation(std::vector<uint8_t>& out, uint8_t verb, uint8_t option);
// IAC SB COM-PORT-OPTION command value IAC SE, with each IAC in the value doubled.
void AppendComPort(std::vector<uint8_t>& out, ComPort command, std::span<const uint8_t> value);

// One COM-PORT-OPTION command with its value.
struct Setting {
  ComPort command;
  std::vector<uint8_t> value;
};
// SET-BAUDRATE (4 bytes, most significant first), SET-DATASIZE, SET-PARITY and
// SET-STOPSIZE for `config`, in that order.
std::array<Setting, 4> LineSettings(const LineConfig& config);

// Where the bytes sent so far stand in the stream: between two units (a
// data byte, an escaped IAC, a negotiation, a sub-negotiation) or inside
// one. A send that gives up on the rest of its bytes keeps what finishes the
// unit it cut, or the server would read the next bytes as a command.
class Framing {
 public:
  // `bytes` have gone on the connection.
  void Sent(std::span<const uint8_t> bytes);
  // How many of `pending`, the bytes that follow, finish the unit in
  // progress: 0 between units.
  size_t UnitRest(std::span<const uint8_t> pending) const;
  void Reset() { state_ = State::Data; }

 private:
  enum class State : uint8_t { Data, Iac, Option, Sub, SubIac };
  static State Next(State state, uint8_t byte);
  State state_ = State::Data;
};

// Anything on the connection that is not data.
struct Command {
  uint8_t verb = 0;    // kWill, kWont, kDo, kDont, kSb, or a lone command (NOP, GA, ...)
  uint8_t option = 0;  // of a negotiation or a sub-negotiation
  std::vector<uint8_t> value;  // a sub-negotiation's bytes after the option, IAC IAC undone
  bool operator==(const Command&) const = default;
};

// Splits what arrives into data and commands, in their order. The state
// carries over between calls, so a command or a doubled IAC cut apart by
// the reads comes out whole.
class Decoder {
 public:
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void OnData(std::span<const uint8_t> data) = 0;
    virtual void OnCommand(const Command& command) = 0;
  };

  void Feed(std::span<const uint8_t> bytes, Sink& sink);

  // A sub-negotiation keeps at most this many value bytes (a server's
  // signature text may be long; nothing here needs more).
  static constexpr size_t kMaxValue = 64;

 private:
  enum class State { Data, Iac, Option, SubOption, SubValue, SubIac };
  void Emit(Sink& sink);

  State state_ = State::Data;
  Command command_;
};

}  // namespace telnet
