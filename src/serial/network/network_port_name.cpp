/*
 * Recognizes network port names by their scheme and splits them into kind, host and port.
 * ParseNetworkPortName strips the scheme, separates host from port by the bracketed or the plain
 * rule, and has the helpers check each part. Only the form is judged here; no name is looked up.
 */
#include "serial/network/network_port_name.h"

#include <cctype>

#include "serial/ports/name_text.h"

namespace {

constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr std::string_view kSocketScheme = "socket://";

std::optional<uint16_t> PortNumber(std::string_view text) {
  // Five digits are enough for 65535. Longer text is refused whatever its value, so "000080" is
  // not port 80.
  if (text.size() > 5) return std::nullopt;
  const std::optional<uint64_t> value = DecimalValue(text);
  if (!value || *value == 0 || *value > 65535) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

// A host name or IPv4 address: no blank, no character that a URL would give
// another meaning, and no colon (an IPv6 address needs its brackets).
bool IsPlainHost(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    // The character tests are undefined for a negative char, which a byte above 127 can be.
    const auto u = static_cast<unsigned char>(c);
    if (std::isspace(u) || std::iscntrl(u) || c == ':' || c == '/' || c == '?' || c == '#' ||
        c == '@' || c == '[' || c == ']') {
      return false;
    }
  }
  return true;
}

// An IPv6 address, with the interface of a link-local one after a '%'.
bool IsBracketedHost(std::string_view host) {
  // "fe80::1%eth0" splits into the address "fe80::1" and the zone "eth0". Without a '%', the npos
  // count makes substr take the whole host.
  const size_t percent = host.find('%');
  const std::string_view address = host.substr(0, percent);
  if (address.find(':') == std::string_view::npos) return false;
  for (const char c : address) {
    if (!IsHexDigit(c) && c != ':' && c != '.') return false;
  }
  if (percent == std::string_view::npos) return true;
  const std::string_view zone = host.substr(percent + 1);
  if (zone.empty()) return false;
  for (const char c : zone) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

}  // namespace

bool IsNetworkPortName(std::string_view name) {
  return StartsWithNoCase(name, kRfc2217Scheme) || StartsWithNoCase(name, kSocketScheme);
}

bool IsRawSocketPortName(std::string_view name) { return StartsWithNoCase(name, kSocketScheme); }

std::optional<NetworkPortName> ParseNetworkPortName(std::string_view name) {
  NetworkPortName parsed;
  std::string_view rest;
  if (StartsWithNoCase(name, kRfc2217Scheme)) {
    parsed.kind = NetworkPortName::Kind::Rfc2217;
    rest = name.substr(kRfc2217Scheme.size());
  } else if (StartsWithNoCase(name, kSocketScheme)) {
    parsed.kind = NetworkPortName::Kind::RawSocket;
    rest = name.substr(kSocketScheme.size());
  } else {
    return std::nullopt;
  }

  std::string_view host;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    // The size test comes before the index, so a name ending at the bracket is not read past its
    // end. For "[::1]:4000", close is 4, the host "::1" and the port "4000".
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      return std::nullopt;
    }
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
    if (!IsBracketedHost(host)) return std::nullopt;
  } else {
    // Splitting at the last colon leaves the others in the host: "::1:4000" gives "::1", which
    // IsPlainHost then refuses.
    const size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (!IsPlainHost(host)) return std::nullopt;
  }
  const std::optional<uint16_t> number = PortNumber(port);
  if (!number) return std::nullopt;
  // Copied, because the views point into the caller's text.
  parsed.host = std::string(host);
  parsed.port = *number;
  return parsed;
}
