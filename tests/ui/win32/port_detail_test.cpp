// What the port list shows beside a port's name, from what Windows calls
// the device behind it.

#include "ui/win32/port_detail.h"

#include <gtest/gtest.h>

namespace {

TEST(PortDetailTest, TheDevicesNameWithoutThePortItRepeats) {
  struct Case {
    const char* port;
    const char* friendly_name;
    const char* detail;
  };
  const Case cases[] = {
      {"COM4", "USB Serial Port (COM4)", "USB Serial Port"},
      {"COM5", "Prolific USB-to-Serial Comm Port (COM5)", "Prolific USB-to-Serial Comm Port"},
      {"COM1", "Communications Port (COM1)", "Communications Port"},
      {"COM12", "Silicon Labs CP210x USB to UART Bridge (COM12)", "Silicon Labs CP210x USB to UART Bridge"},
      // The port's name as the device names it, whatever its case.
      {"com3", "USB-SERIAL CH340 (COM3)", "USB-SERIAL CH340"},
      // Nothing known (all of Wine's ports), or nothing but the port itself.
      {"COM2", "", ""},
      {"COM7", "(COM7)", ""},
      {"COM7", "COM7", ""},
      // Another port's name, or one that is not at the end, is the device's own.
      {"COM4", "USB Serial Port (COM40)", "USB Serial Port (COM40)"},
      {"COM1", "USB Serial Port (COM10)", "USB Serial Port (COM10)"},
      {"COM6", "Standard Serial over Bluetooth link (COM6) #2", "Standard Serial over Bluetooth link (COM6) #2"},
      {"COM8", "Virtual serial port", "Virtual serial port"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortDetail(c.port, c.friendly_name), c.detail) << c.port << " \"" << c.friendly_name << '"';
  }
}

}  // namespace
