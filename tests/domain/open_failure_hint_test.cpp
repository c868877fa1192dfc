#include <gtest/gtest.h>

#include <string>

#include "domain/open_failure_hint.h"

namespace {

// One rule for every front end: the same advice, worded for where it is
// read. A window has no --repair to give; its repair path is the "!" box.
TEST(OpenFailureHint, IsWordedForTheCommandLineOrAWindowFromOneRule) {
  struct Case {
    PortOpenFailed failure;
    bool port_named;
    std::string command_line;
    std::string window;
  };
  const std::string no_line_control =
      "the server did not take line control: the server offers no line control on this port (ser2net: "
      "accepter telnet(rfc2217),tcp,PORT); or name it socket:// and use ";
  const Case cases[] = {
      {{"rfc2217://pi:3333", OpenFailure::NoLineControl, "the server did not take line control"}, true,
       no_line_control + "--repair", no_line_control + "the repair box (\"!\")"},
      {{"COM4", OpenFailure::NotFound, "No such file or directory"}, true, "no such device", "no such device"},
      {{"COM4", OpenFailure::NotFound, "No such file or directory"}, false, "", ""},
      {{"/dev/ttyS0", OpenFailure::NotASerialPort, "Inappropriate ioctl for device"}, false,
       "Inappropriate ioctl for device: not a serial port", "Inappropriate ioctl for device: not a serial port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure.port);
    EXPECT_EQ(OpenFailureHint(c.failure, c.port_named, HintReader::CommandLine), c.command_line);
    EXPECT_EQ(OpenFailureHint(c.failure, c.port_named, HintReader::Window), c.window);
  }
  EXPECT_EQ(OpenFailureHintLine("no such device"), "  hint: no such device");
}

}  // namespace
