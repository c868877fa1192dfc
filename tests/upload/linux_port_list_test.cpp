#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "upload/port_list.h"

namespace {

// On Linux a device is known by the node its name leads to: "COM1" and
// /dev/ttyS0, a by-id link and its node, "dir//node" are one port.
TEST(ComposePortList, OnLinuxEachDeviceOnceWhateverNameLeadsToIt) {
  char dir_template[] = "/tmp/gpsupload-port-list-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string link = dir + "/by-id-link";
  std::filesystem::create_symlink("/dev/null", link);
  const std::vector<std::string> defaults = {"COM1", "COM2", "COM3", "COM4", "COM5"};
  struct Case {
    const char* name;
    std::vector<std::string> found;
    std::vector<std::string> given;
    std::vector<std::string> more;  // after the defaults
  };
  const Case cases[] = {
      {"a default by its node", {"/dev/ttyS0"}, {"/dev/ttyS1"}, {}},
      {"a device no listed name opens", {"/dev/ttyS0", "/dev/ttyS5"}, {}, {"/dev/ttyS5"}},
      {"a link and its node", {link}, {"/dev/null", "/dev//null"}, {link}},
      {"a path given twice", {}, {"/tmp/ttyGPS", "/tmp/ttyGPS"}, {"/tmp/ttyGPS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> listed = defaults;
    listed.insert(listed.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(ComposePortList(c.found, c.given), listed);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
