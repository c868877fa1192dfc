/*
 * Checks how a port name becomes a device path, how names are ordered, and which devices a listing
 * holds. The mapping and ordering tests call their functions on plain strings. The listing tests
 * build a throwaway device and sysfs tree under the temporary directory and pass both roots to
 * ListSerialDevicesIn, so their results don't depend on the hardware. The last test asks the real
 * machine and therefore checks only properties that hold whatever is plugged in.
 */
#include "serial/linux/linux_port_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(DevicePathForPortNameTest, MapsPortNames) {
  // COM numbers start at 1 and ttyS numbers at 0, so COM10 becomes ttyS9; COM0 has no counterpart
  // and stays unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"COM2", "/dev/ttyS1"},
      {"COM5", "/dev/ttyS4"},
      {"COM10", "/dev/ttyS9"},
      {"com3", "/dev/ttyS2"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
       "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
      // Not port names: kept as they are, and the open refuses them.
      {"COM0", "COM0"},
      {"COM01", "COM01"},
      {"COM", "COM"},
      {"COMA", "COMA"},
      {"COM1:", "COM1:"},
      {"ttyS0", "ttyS0"},
      {"", ""},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(DevicePathForPortName(name), path) << name;
  // A path from the current folder is the port its absolute path names.
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(DevicePathForPortName("./gps"), here + "/gps");
  // The test creates no "links" folder, so ".." has to cancel it even though it need not exist.
  EXPECT_EQ(DevicePathForPortName("links/../gps"), here + "/gps");
}

TEST(NaturalNameLessTest, OrdersNumbersByValue) {
  std::vector<std::string> names = {"/dev/ttyUSB10", "/dev/ttyS1",   "/dev/ttyUSB2",
                                    "/dev/ttyACM0",  "/dev/ttyS0",   "/dev/ttyUSB1",
                                    "/dev/ttyS",     "/dev/ttyUSB9", "/dev/serial/by-id/usb-x"};
  std::sort(names.begin(), names.end(), NaturalNameLess);
  // Plain text order would put ttyUSB10 before ttyUSB2; here the digits compare as 10 and 2. A
  // bare "ttyS" comes before the same name with a number.
  const std::vector<std::string> expected = {"/dev/serial/by-id/usb-x",
                                             "/dev/ttyACM0",
                                             "/dev/ttyS",
                                             "/dev/ttyS0",
                                             "/dev/ttyS1",
                                             "/dev/ttyUSB1",
                                             "/dev/ttyUSB2",
                                             "/dev/ttyUSB9",
                                             "/dev/ttyUSB10"};
  EXPECT_EQ(names, expected);
  // std::sort needs a strict order, in which no name comes before itself.
  EXPECT_FALSE(NaturalNameLess("ttyS1", "ttyS1"));
  // Equal as numbers but different texts still have an order, one way only.
  EXPECT_NE(NaturalNameLess("ttyS01", "ttyS1"), NaturalNameLess("ttyS1", "ttyS01"));
}

// A made-up device directory and sysfs tty directory.
class ListSerialDevicesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps test processes running at the same time out of each other's trees; the
    // removal below clears what an earlier process with the same ID left.
    root_ = fs::temp_directory_path() / ("serial_list_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(Dev() / "serial" / "by-id");
    fs::create_directories(Sys());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Dev() const { return root_ / "dev"; }
  fs::path Sys() const { return root_ / "sys"; }
  // Creates an ordinary file, not a character device, so these tests work only while the listing
  // accepts one. The folder must exist already, since ofstream creates none.
  void Node(const std::string& name) const { std::ofstream(Dev() / name).put('\0'); }
  void UartType(const std::string& name, const char* type) const {
    fs::create_directories(Sys() / name);
    std::ofstream(Sys() / name / "type") << type << "\n";
  }

  fs::path root_;
};

TEST_F(ListSerialDevicesTest, ListsAdaptersRealUartsAndStableNamesOnce) {
  // ttyUSB3 is listed without a sysfs type, unlike the ttyS ports. ttyUSBx and ttyprintk check
  // that a matching beginning is not enough.
  for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyUSB2", "ttyUSB3", "ttyUSB10",
                           "ttyACM0", "tty0", "tty1", "console", "ttyUSBx", "ttyprintk"}) {
    Node(name);
  }
  UartType("ttyS0", "4");  // a 16550A
  UartType("ttyS1", "0");  // reserved, no UART behind it
  UartType("ttyS3", "1");
  // ttyS2 has no type entry and is no terminal: not a port.
  fs::create_symlink("../../ttyUSB2",
                     Dev() / "serial" / "by-id" / "usb-FTDI_FT232R_A1B2-if00-port0");
  // ttyUSB7 is never created, so this link dangles and must not be listed.
  fs::create_symlink("../../ttyUSB7", Dev() / "serial" / "by-id" / "usb-unplugged-if00-port0");

  // ttyUSB2 appears only under its by-id name, and ttyUSB3 precedes ttyUSB10 because the result is
  // in natural order.
  const std::vector<std::string> expected = {
      (Dev() / "serial" / "by-id" / "usb-FTDI_FT232R_A1B2-if00-port0").string(),
      (Dev() / "ttyACM0").string(),
      (Dev() / "ttyS0").string(),
      (Dev() / "ttyS3").string(),
      (Dev() / "ttyUSB3").string(),
      (Dev() / "ttyUSB10").string(),
  };
  EXPECT_EQ(ListSerialDevicesIn(Dev().string(), Sys().string()), expected);
}

TEST_F(ListSerialDevicesTest, NothingThereListsNothing) {
  // Missing directories give an empty list; an exception would fail the test.
  EXPECT_TRUE(ListSerialDevicesIn((root_ / "none").string(), (root_ / "none").string()).empty());
  EXPECT_TRUE(ListSerialDevicesIn(Dev().string(), Sys().string()).empty());
}

TEST(ListSerialDevicesOnThisMachineTest, ListsExistingDevicesOnce) {
  const std::vector<std::string> devices = ListSerialDevices();
  // The set drops duplicates, so equal sizes mean no device was listed twice. With no ports at
  // all, every check here still passes.
  const std::set<std::string> distinct(devices.begin(), devices.end());
  EXPECT_EQ(distinct.size(), devices.size());
  EXPECT_TRUE(std::is_sorted(devices.begin(), devices.end(), NaturalNameLess));
  for (const std::string& device : devices) EXPECT_TRUE(fs::exists(device)) << device;
}

}  // namespace
