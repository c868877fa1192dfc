#include "serial/ports/port_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/device_tree.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFtdiById = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
constexpr const char* kCp210xById =
    "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";
constexpr const char* kAcmById = "usb-Example_GNSS_Receiver_R2D2-if00";

DeviceTree::Usb Ftdi() {
  return {"1-2", "ftdi_sio", "0403", "6001",
          {{"manufacturer", "FTDI"}, {"product", "FT232R USB UART"}, {"serial", "A50285BI"}},
          "", kFtdiById};
}

// The machine of the tests: one adapter of each common kind and the
// on-board ports, as a USB hub and a PC's chipset put them in sysfs.
class PortIdentityTest : public testing::Test {
 protected:
  void SetUp() override {
    tree_.AddUsb("ttyUSB0", Ftdi());
    // A Prolific chip reports no serial number, and this one has no by-id name.
    tree_.AddUsb("ttyUSB1", {"1-3", "pl2303", "067b", "2303",
                             {{"manufacturer", "Prolific Technology Inc."},
                              {"product", "USB-Serial Controller"}},
                             "", ""});
    tree_.AddUsb("ttyUSB2", {"1-4.1", "cp210x", "10c4", "ea60",
                             {{"manufacturer", "Silicon Labs"},
                              {"product", "CP2102 USB to UART Bridge Controller"},
                              {"serial", "0001"}},
                             "", kCp210xById});
    // A CDC-ACM device names its maker in its product string already.
    tree_.AddUsb("ttyACM0", {"1-5", "cdc_acm", "1209", "2702",
                             {{"manufacturer", "Example"},
                              {"product", "Example GNSS Receiver"},
                              {"serial", "R2D2"}},
                             "Serial Port", kAcmById});
    // A 16550A on the board, the serial core's devices in between as Linux
    // 6.5 puts them; a port reserved with no UART behind it, as before.
    tree_.AddUart("ttyS0", /*pnp=*/true, /*type=*/4, /*serial_base=*/true);
    tree_.AddUart("ttyS1", /*pnp=*/false, /*type=*/0);
  }

  DeviceTree tree_{"port_identity"};
};

TEST_F(PortIdentityTest, ReadsEachKindOfAdapterAndUart) {
  struct Case {
    std::string name;
    const char* device;
    std::string by_id;
    const char* driver;
    const char* vid_pid;
    const char* serial_number;
    const char* description;
  };
  const std::string by_id = "/dev/serial/by-id/";
  const Case cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0", by_id + kFtdiById, "ftdi_sio", "0403:6001", "A50285BI",
       "FTDI FT232R USB UART"},
      // The stable name leads to the same port.
      {by_id + kFtdiById, "/dev/ttyUSB0", by_id + kFtdiById, "ftdi_sio", "0403:6001",
       "A50285BI", "FTDI FT232R USB UART"},
      {"/dev/ttyUSB1", "/dev/ttyUSB1", "", "pl2303", "067b:2303", "",
       "Prolific Technology Inc. USB-Serial Controller"},
      {"/dev/ttyUSB2", "/dev/ttyUSB2", by_id + kCp210xById, "cp210x", "10c4:ea60", "0001",
       "Silicon Labs CP2102 USB to UART Bridge Controller"},
      {"/dev/ttyACM0", "/dev/ttyACM0", by_id + kAcmById, "cdc_acm", "1209:2702", "R2D2",
       "Example GNSS Receiver - Serial Port"},
      {"COM1", "/dev/ttyS0", "", "serial", "", "", "16550A UART (serial)"},
      {"com2", "/dev/ttyS1", "", "serial8250", "", "", "no UART"},
      // No node at all: nothing is known, and it is no fault.
      {"COM3", "", "", "", "", "", ""},
      {"/dev/ttyUSB9", "", "", "", "", "", ""},
      {"not-a-path", "", "", "", "", "", ""},
  };
  const PortIdentityReader reader(tree_.Root().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PortIdentity identity = reader.Identify(c.name);
    EXPECT_EQ(identity.device, c.device);
    EXPECT_EQ(identity.by_id, c.by_id);
    EXPECT_EQ(identity.driver, c.driver);
    EXPECT_EQ(identity.VidPid(), c.vid_pid);
    EXPECT_EQ(identity.serial_number, c.serial_number);
    EXPECT_EQ(identity.Description(), c.description);
    EXPECT_FALSE(identity.gone);
  }
  const PortIdentity ftdi = reader.Identify("/dev/ttyUSB0");
  EXPECT_EQ(ftdi.manufacturer, "FTDI");
  EXPECT_EQ(ftdi.product, "FT232R USB UART");
  EXPECT_EQ(reader.Identify("COM1").uart_type, "16550A");
  EXPECT_TRUE(reader.Identify("COM2").no_uart);
}

TEST_F(PortIdentityTest, ListsDevicesAsThisMachineWouldNameThem) {
  const std::string by_id = "/dev/serial/by-id/";
  // A node that a by-id name stands for is listed by that name only; the
  // reserved ttyS1 is no port.
  const std::vector<std::string> expected = {
      by_id + kAcmById, by_id + kFtdiById, by_id + kCp210xById, "/dev/ttyS0", "/dev/ttyUSB1",
  };
  EXPECT_EQ(PortIdentityReader(tree_.Root().string() + "/").ListDevices(), expected);
}

TEST_F(PortIdentityTest, AnUnreadableAttributeLeavesTheOthers) {
  // A string the device fails to give: the kernel answers the read with an
  // error. Reading a directory fails alike, also for root.
  const fs::path product = tree_.UsbDeviceDir("1-2") / "product";
  fs::remove(product);
  fs::create_directory(product);
  const PortIdentity identity = PortIdentityReader(tree_.Root().string()).Identify("/dev/ttyUSB0");
  EXPECT_FALSE(identity.gone);
  EXPECT_EQ(identity.product, "");
  EXPECT_EQ(identity.manufacturer, "FTDI");
  EXPECT_EQ(identity.VidPid(), "0403:6001");
  EXPECT_EQ(identity.serial_number, "A50285BI");
  EXPECT_EQ(identity.Description(), "FTDI");
}

TEST_F(PortIdentityTest, AUsbAdapterWithoutStringsIsNamedByItsDriver) {
  for (const char* name : {"manufacturer", "product"}) fs::remove(tree_.UsbDeviceDir("1-3") / name);
  const PortIdentity identity = PortIdentityReader(tree_.Root().string()).Identify("/dev/ttyUSB1");
  EXPECT_EQ(identity.Description(), "USB serial adapter (pl2303)");
  EXPECT_EQ(identity.VidPid(), "067b:2303");
}

// Unplugs the adapter on ttyUSB0 right after the given number of reads.
class UnpluggingReader : public PortIdentityReader {
 public:
  UnpluggingReader(DeviceTree& tree, int reads_before)
      : PortIdentityReader(tree.Root().string()), tree_(tree), reads_left_(reads_before) {}

 protected:
  std::optional<std::string> ReadAttribute(const std::string& path) const override {
    if (reads_left_-- == 0) tree_.Remove("ttyUSB0");
    return PortIdentityReader::ReadAttribute(path);
  }

 private:
  DeviceTree& tree_;
  mutable int reads_left_;
};

TEST_F(PortIdentityTest, AnAdapterPulledOutWhileBeingReadIsGoneWithNothingHalfRead) {
  // Pulled out before the first string, after the IDs, and after the last read.
  for (int reads_before : {0, 2, 5}) {
    SCOPED_TRACE(reads_before);
    DeviceTree tree("port_identity_unplug");
    tree.AddUsb("ttyUSB0", Ftdi());
    const PortIdentity identity = UnpluggingReader(tree, reads_before).Identify("/dev/ttyUSB0");
    EXPECT_TRUE(identity.gone);
    EXPECT_EQ(identity.device, "");
    EXPECT_EQ(identity.VidPid(), "");
    EXPECT_EQ(identity.manufacturer, "");
    EXPECT_EQ(identity.Description(), "");
  }
  // The same reader with the adapter left in: whole.
  DeviceTree tree("port_identity_unplug");
  tree.AddUsb("ttyUSB0", Ftdi());
  const PortIdentity identity = UnpluggingReader(tree, 6).Identify("/dev/ttyUSB0");
  EXPECT_FALSE(identity.gone);
  EXPECT_EQ(identity.Description(), "FTDI FT232R USB UART");
}

TEST_F(PortIdentityTest, ANodeWithoutADeviceBehindItIsOnlyANode) {
  // A pseudo-terminal or a node udev made before sysfs had its entry.
  std::ofstream(tree_.Root() / "dev" / "ttyUSB7").put('\0');
  const PortIdentity identity = PortIdentityReader(tree_.Root().string()).Identify("/dev/ttyUSB7");
  EXPECT_EQ(identity.device, "/dev/ttyUSB7");
  EXPECT_EQ(identity.Description(), "");
  EXPECT_FALSE(identity.gone);
}

TEST(PortIdentityTextTest, StringsWithControlCharactersCannotSplitAListing) {
  DeviceTree tree("port_identity_text");
  DeviceTree::Usb usb = Ftdi();
  usb.device_attributes["product"] = "Dual\tPort\rAdapter";
  tree.AddUsb("ttyUSB0", usb);
  EXPECT_EQ(PortIdentityReader(tree.Root().string()).Identify("/dev/ttyUSB0").product,
            "Dual Port Adapter");
}

}  // namespace
