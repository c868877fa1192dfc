#pragma once

#include <string>
#include <vector>

// "COMn" (n from 1, no leading zero) names serial port n: /dev/ttyS(n-1); a name that
// starts with '/' is a device path as it stands. Anything else is kept as
// it is and will not open.
std::string DevicePathForPortName(const std::string& name);

// The serial devices present on this machine, for appending to the port
// list: stable /dev/serial/by-id names, USB and ACM adapters, and ttyS ports
// that have a real UART behind them.
std::vector<std::string> ListSerialDevices();

// The same, looked up in a device directory and a sysfs tty class directory
// given by the caller ("/dev", "/sys/class/tty" for the machine's own). A
// kernel name that a by-id link points at is listed once, by its stable name.
std::vector<std::string> ListSerialDevicesIn(const std::string& dev_dir,
                                             const std::string& sys_tty_dir);

// `devices` less those that a name in `listed` already opens ("COM1" opens
// /dev/ttyS0; links are followed), so a port list never holds one port twice.
std::vector<std::string> DevicesNotListed(const std::vector<std::string>& devices,
                                          const std::vector<std::string>& listed);

// Orders device names as a person would: "ttyUSB2" before "ttyUSB10".
bool NaturalNameLess(const std::string& a, const std::string& b);
