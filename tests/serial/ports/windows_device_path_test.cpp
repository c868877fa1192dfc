#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "serial/ports/port_names.h"

namespace {

// Every spelling of one COM port is one device path, so that two of them
// in one port list are seen as the same port.
TEST(WindowsDevicePath, EverySpellingOfAPortIsOnePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM33", "\\\\.\\COM33"},
      {"com33", "\\\\.\\COM33"},
      {"COM33 ", "\\\\.\\COM33"},
      {"COM33. ", "\\\\.\\COM33"},
      {"\\\\.\\COM33", "\\\\.\\COM33"},
      {"\\\\?\\COM33", "\\\\.\\COM33"},
      {"\\\\.\\com33", "\\\\.\\COM33"},
      {"\\\\?\\COM33 ", "\\\\.\\COM33"},
      {"COM256", "\\\\.\\COM256"},
      // Another device name is looked up among the system's devices.
      {"CNCA0", "\\\\.\\CNCA0"},
      {"CNCA0 ", "\\\\.\\CNCA0"},
      {"\\\\?\\CNCA0", "\\\\.\\CNCA0"},
      {"\\\\.\\CNCB0", "\\\\.\\CNCB0"},
      // Not port names: kept as they are, and the open refuses them.
      {"COM257", "\\\\.\\COM257"},
      {"COM01", "\\\\.\\COM01"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"C:\\map.img", "C:\\map.img"},
      {"\\\\?\\C:\\map.img", "\\\\?\\C:\\map.img"},
      {"ports/COM3", "ports/COM3"},
      {"/dev/ttyS0", "/dev/ttyS0"},
      {"COM1:", "COM1:"},
      {"", ""},
      {" ", " "},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(WindowsDevicePath(name), path) << name;
}

}  // namespace
