#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gpsupload::sim {

// Where the simulator takes connections: an address (a name, an IPv4 address, or an
// IPv6 one in brackets) and a port, 0 for any free one.
struct ListenAddress {
  std::string host;
  std::uint16_t port = 0;
};

// "127.0.0.1:4000", "localhost:0", "[::1]:4000"; empty when the text is none of these.
std::optional<ListenAddress> ParseListenAddress(const std::string& text);

}  // namespace gpsupload::sim
