#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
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
// came by.
TEST(ComposePortList, EachDeviceOnceUnderTheFirstNameItCameBy) {
  char dir_template[] = "/tmp/gpsupload-port-list-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string link = dir + "/by-id-link";
  std::filesystem::create_symlink("/dev/null", link);
  struct Case {
    const char* name;
    std::vector<std::string> found;
    std::vector<std::string> given;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"nothing found or given", {}, {}, kDefaults},
      {"found, then given", {"/dev/zero"}, {"/tmp/ttyGPS"}, Defaults({"/dev/zero", "/tmp/ttyGPS"})},
      {"a default given again", {}, {"COM1"}, kDefaults},
      {"a default by its device", {"/dev/ttyS0"}, {"/dev/ttyS1"}, kDefaults},
      {"given twice", {}, {"/tmp/ttyGPS", "/tmp/ttyGPS"}, Defaults({"/tmp/ttyGPS"})},
      {"a link and its node", {link}, {"/dev/null", "/dev//null"}, Defaults({link})},
      {"the same network port twice", {}, {"rfc2217://pi:3333", "rfc2217://pi:3333"},
       Defaults({"rfc2217://pi:3333"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComposePortList(c.found, c.given), c.listed);
  }
  std::filesystem::remove_all(dir);
}

// The search counts ports in 8 bits: the list stops at 255, the defaults
// and the devices found before the ports given.
TEST(ComposePortList, StopsAtTheMostTheSearchCanCount) {
  std::vector<std::string> given;
  for (int i = 0; i < 300; ++i) given.push_back("/tmp/gpsupload-no-such-port-" + std::to_string(i));
  const std::vector<std::string> listed = ComposePortList({"/dev/zero"}, given);
  ASSERT_EQ(listed.size(), 255u);
  EXPECT_EQ(listed[5], "/dev/zero");
  EXPECT_EQ(listed[6], given[0]);
  EXPECT_EQ(listed.back(), given[248]);
}

}  // namespace
