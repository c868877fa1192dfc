/*
 * Runs device instance ids through ReadDeviceInstanceId and compares the USB ids and serial number
 * left in a PortIdentity.
 */
#include "serial/ports/device_instance_id.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceInstanceId, GivesTheUsbIdsAndOnlyASerialNumberTheDeviceHasItself) {
  struct Case {
    const char* instance_id;
    const char* vid_pid;
    const char* serial_number;
  };
  // The ids come out in lower case: VID_067B gives "067b". A last part with '&' in it, such as
  // "5&2B3C1A2&0&2", gives no serial number, and a bad hex digit leaves both texts empty.
  const Case cases[] = {
      {"USB\\VID_0403&PID_6001\\A50285BI", "0403:6001", "A50285BI"},
      {"USB\\VID_067B&PID_2303\\5&2B3C1A2&0&2", "067b:2303", ""},
      {"USB\\VID_2341&PID_0043&MI_00\\6&1F2E3D4C&0&0000", "2341:0043", ""},
      {"FTDIBUS\\VID_0403+PID_6015+DN01ABCDA\\0000", "0403:6015", "DN01ABCDA"},
      {"usb\\vid_10c4&pid_ea60\\0001", "10c4:ea60", "0001"},
      {"ACPI\\PNP0501\\1", "", ""},
      {"USB\\VID_04X3&PID_6001\\A5", "", ""},
      {"USB\\VID_0403&PID_6001", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance_id);
    PortIdentity identity;
    ReadDeviceInstanceId(c.instance_id, identity);
    EXPECT_EQ(identity.VidPid(), c.vid_pid);
    EXPECT_EQ(identity.serial_number, c.serial_number);
  }
}

}  // namespace
