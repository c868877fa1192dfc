#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A serial line on another machine, reached through a server there:
//   rfc2217://HOST:PORT  Telnet with line control: the far line's settings follow ours
//   socket://HOST:PORT   raw TCP: the far line keeps the settings its server gave it
// HOST is a name, an IPv4 address or an IPv6 address in brackets.
struct NetworkPortName {
  enum class Kind { Rfc2217, RawSocket };
  Kind kind = Kind::Rfc2217;
  std::string host;  // without the brackets of an IPv6 address
  uint16_t port = 0;
};

inline constexpr char kNetworkPortForms[] = "rfc2217://HOST:PORT or socket://HOST:PORT";

// The name starts with one of the two schemes (in any case), whether or not
// the rest is well formed: such a name never means a local device.
bool IsNetworkPortName(std::string_view name);
// The name starts with "socket://": a port without line control.
bool IsRawSocketPortName(std::string_view name);
// The parts of a well-formed network port name; empty otherwise (no host, a
// port outside 1..65535, an IPv6 address without brackets, anything after
// the port).
std::optional<NetworkPortName> ParseNetworkPortName(std::string_view name);
