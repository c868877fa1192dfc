#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upload/port_list.h"

namespace {

const std::vector<std::string> kDefaults = {"COM1", "COM2", "COM3", "COM4", "COM5"};

std::vector<std::string> Defaults(std::vector<std::string> more) {
  std::vector<std::string> ports = kDefaults;
  ports.insert(ports.end(), more.begin(), more.end());
  return ports;
}

// The one list every front end shows and searches: the defaults, the
// devices found, the ports given, each device once under the first name it
// came by. (How two names reach one device is each system's own: its table
// is in the Linux tests and the Windows window's.)
TEST(ComposePortList, TheDefaultsThenTheFoundThenTheGivenEachOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> found;
    std::vector<std::string> given;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"nothing found or given", {}, {}, kDefaults},
      {"found, then given", {"COM12"}, {"rfc2217://pi:3333"}, Defaults({"COM12", "rfc2217://pi:3333"})},
      {"a default given again", {}, {"COM1"}, kDefaults},
      {"found and given", {"COM12"}, {"COM12"}, Defaults({"COM12"})},
      {"the same network port twice", {}, {"rfc2217://pi:3333", "rfc2217://pi:3333"},
       Defaults({"rfc2217://pi:3333"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComposePortList(c.found, c.given), c.listed);
  }
}

// The search counts ports in 8 bits: the list stops at 255, the defaults
// and the devices found before the ports given.
TEST(ComposePortList, StopsAtTheMostTheSearchCanCount) {
  std::vector<std::string> given;
  for (int i = 0; i < 300; ++i) given.push_back("rfc2217://host:" + std::to_string(2000 + i));
  const std::vector<std::string> listed = ComposePortList({"COM12"}, given);
  ASSERT_EQ(listed.size(), 255u);
  EXPECT_EQ(listed[5], "COM12");
  EXPECT_EQ(listed[6], given[0]);
  EXPECT_EQ(listed.back(), given[248]);
}

}  // namespace
