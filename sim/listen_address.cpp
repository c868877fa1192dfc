/*
 * Splits the text at its last colon into host and port, and returns nothing unless both parts are
 * well formed; the host is not looked up here.
 */
#include "listen_address.h"

#include <charconv>

namespace gpsupload::sim {

std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    // Under three characters the brackets hold nothing, as in "[]:4000".
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return std::nullopt;  // an IPv6 address without brackets: where its port begins is unclear
  }
  unsigned port = 0;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, port);
  // The number must reach the end of the text: "40x" gives 40 but stops at the x.
  if (error != std::errc() || end != last || port > 65535) return std::nullopt;
  return ListenAddress{host, static_cast<std::uint16_t>(port)};
}

}  // namespace gpsupload::sim
