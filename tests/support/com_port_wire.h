#pragma once

// What a serial port server says on a Telnet connection with line control,
// written out byte by byte for the tests of the client's side. Kept apart
// from the client's own encoder: a fault there must not hide in both.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace com_port_wire {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;

// What ser2net sends first when a client connects: it offers and asks for
// SUPPRESS-GO-AHEAD and ECHO handling, BINARY both ways and COM-PORT-OPTION.
inline const Bytes kServerGreeting{kIac, kWill, 3, kIac, kDo, 3, kIac, kWill, 1, kIac, kDont, 1,
                                   kIac, kDo, 0, kIac, kWill, 0, kIac, kDo, 44};

// IAC SB COM-PORT-OPTION code value IAC SE, each IAC in the value doubled.
// A client's command has the command's code; a server's answer the code
// plus 100.
inline Bytes ComPort(uint8_t code, const Bytes& value) {
  Bytes bytes{kIac, kSb, 44, code};
  for (uint8_t byte : value) {
    bytes.push_back(byte);
    if (byte == kIac) bytes.push_back(kIac);
  }
  bytes.insert(bytes.end(), {kIac, kSe});
  return bytes;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The four settings of `rate` 8N1 as the client asks for them (`code_base`
// 0) or as the server confirms them (100).
inline Bytes LineSettings(uint32_t rate, uint8_t code_base) {
  const Bytes value{static_cast<uint8_t>(rate >> 24), static_cast<uint8_t>(rate >> 16),
                    static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate)};
  return Join({ComPort(static_cast<uint8_t>(code_base + 1), value), ComPort(static_cast<uint8_t>(code_base + 2), {8}),
               ComPort(static_cast<uint8_t>(code_base + 3), {1}), ComPort(static_cast<uint8_t>(code_base + 4), {1})});
}

}  // namespace com_port_wire
