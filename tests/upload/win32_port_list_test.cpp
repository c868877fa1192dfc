#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upload/port_list.h"

namespace {

// On Windows a port is known by the device its name opens: "com1", COM1 and
// \\.\COM1 are one port, listed under the first name it came by.
TEST(ComposePortList, OnWindowsEachPortOnceHoweverItsNameIsSpelt) {
  EXPECT_EQ(ComposePortList({"COM3", "COM7", "com1", "\\\\.\\COM2", "CNCA0"}, {"\\\\?\\COM7", "COM7 "}),
            (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5", "COM7", "CNCA0"}));
}

}  // namespace
