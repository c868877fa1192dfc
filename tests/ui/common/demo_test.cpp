#include "ui/common/demo.h"

#include <gtest/gtest.h>

namespace {

// The simulator names its port on its first line; on Windows that line
// ends in CR LF, and a CR kept in the name would be a port nobody has.
TEST(DemoPortFromLine, TakesTheNameWithoutItsLineEnd) {
  struct Case {
    std::string line;
    std::string port;
  };
  const Case cases[] = {
      {"/dev/pts/7\n", "/dev/pts/7"},
      {"rfc2217://127.0.0.1:40123\r\n", "rfc2217://127.0.0.1:40123"},
      {"rfc2217://127.0.0.1:40123", "rfc2217://127.0.0.1:40123"},
      {"\r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(DemoPortFromLine(c.line), c.port);
  }
}

// Where there are no pseudo-terminals the demo's receiver is a network port
// on this machine only, on a port nobody else has taken.
TEST(DemoSimulatorArguments, ANetworkReceiverListensOnAFreeLocalPort) {
  EXPECT_EQ(DemoSimulatorArguments(DemoLink::PseudoTerminal),
            (std::vector<std::string>{"--keep-running", "--pace"}));
  EXPECT_EQ(DemoSimulatorArguments(DemoLink::Network),
            (std::vector<std::string>{"--keep-running", "--pace", "--listen", "127.0.0.1:0"}));
}

}  // namespace
