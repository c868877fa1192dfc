/*
 * Runs tables of port names through the name predicates and the parser: the scheme with its "://"
 * at the start is enough to make a network name, while parsing also needs a valid host and port.
 */
#include "serial/network/network_port_name.h"

#include <gtest/gtest.h>

namespace {

TEST(NetworkPortName, HostsAndPorts) {
  using Kind = NetworkPortName::Kind;
  struct Case {
    const char* name;
    Kind kind;
    const char* host;
    uint16_t port;
  };
  // The scheme matches in any case, 1 and 65535 are the ends of the port range, and an IPv6 host
  // loses its brackets but keeps its zone: "[fe80::1%eth0]" gives "fe80::1%eth0".
  const Case cases[] = {
      {"rfc2217://pi:3333", Kind::Rfc2217, "pi", 3333},
      {"rfc2217://192.168.1.20:4001", Kind::Rfc2217, "192.168.1.20", 4001},
      {"RFC2217://garage.example.org:1", Kind::Rfc2217, "garage.example.org", 1},
      {"socket://pi:65535", Kind::RawSocket, "pi", 65535},
      {"rfc2217://[::1]:3333", Kind::Rfc2217, "::1", 3333},
      {"socket://[fe80::1%eth0]:4000", Kind::RawSocket, "fe80::1%eth0", 4000},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(IsNetworkPortName(c.name)) << c.name;
    const auto parsed = ParseNetworkPortName(c.name);
    // Must be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed->kind, c.kind) << c.name;
    EXPECT_EQ(parsed->host, c.host) << c.name;
    EXPECT_EQ(parsed->port, c.port) << c.name;
    EXPECT_EQ(IsRawSocketPortName(c.name), c.kind == Kind::RawSocket) << c.name;
  }
}

TEST(NetworkPortName, MalformedNamesAreStillNetworkNamesButDoNotParse) {
  // Without brackets, "::1:3333" does not show where the address ends. Ports take digits only, so
  // "+33" fails although common number parsers accept a sign.
  for (const char* name : {"rfc2217://", "rfc2217://pi", "rfc2217://pi:", "rfc2217://:3333",
                           "rfc2217://pi:0", "rfc2217://pi:65536", "rfc2217://pi:33a", "rfc2217://pi:+33",
                           "rfc2217://::1:3333", "rfc2217://[::1]3333", "rfc2217://[::1]:", "rfc2217://[]:1",
                           "rfc2217://[pi]:1", "rfc2217://pi:3333/", "rfc2217://pi:3333?logging=debug",
                           "rfc2217://user@pi:3333", "rfc2217://p i:3333", "socket://pi"}) {
    EXPECT_TRUE(IsNetworkPortName(name)) << name;
    EXPECT_FALSE(ParseNetworkPortName(name).has_value()) << name;
  }
}

TEST(NetworkPortName, LocalNamesAreNotNetworkNames) {
  for (const char* name : {"COM1", "/dev/ttyUSB0", "rfc2217:pi:3333", "tcp://pi:3333", "./socket://x:1", ""}) {
    EXPECT_FALSE(IsNetworkPortName(name)) << name;
    EXPECT_FALSE(ParseNetworkPortName(name).has_value()) << name;
  }
}

}  // namespace
