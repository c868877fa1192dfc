#pragma once

#include <string>
#include <vector>

// The system's name for the device behind a port name. On Linux "COMn" (n
// from 1, no leading zero) names serial port n: /dev/ttyS(n-1), a name that
// starts with '/' is a device path as it stands, and any other name with a
// '/' in it is a path from the current folder, made absolute. On Windows it
// is WindowsDevicePath (below). Anything else is kept as it is and will not
// open.
std::string DevicePathForPortName(const std::string& name);

// The serial devices present on this machine, for appending to the port
// list: on Linux stable /dev/serial/by-id names, USB and ACM adapters, and
// ttyS ports that have a real UART behind them; on Windows the COM ports the
// system has registered.
std::vector<std::string> ListSerialDevices();

// What tells the device a port name opens from another: two names with one
// key open one device ("COM1" and /dev/ttyS0, a link and its node, "dir//tty";
// on Windows "com3", COM3 and \\.\COM3). Nothing is opened to find it.
std::string PortDeviceKey(const std::string& name);

// Orders device names as a person would: "ttyUSB2" before "ttyUSB10".
bool NaturalNameLess(const std::string& a, const std::string& b);

// n for a port name "COMn" (any case, no leading zero, n up to `highest`);
// 0 for any other name.
int ComPortNumber(const std::string& name, int highest);

// The device path a port name opens on Windows, one spelling for each port,
// so that two names of one port are seen as one: "COM33", "com33",
// "COM33 " (Windows drops trailing blanks and dots), "\\.\COM33" and
// "\\?\COM33" are all \\.\COM33. Another bare device name is \\.\NAME;
// a name that starts with \\ otherwise stands as it is, and a path (or
// nothing) is kept as it is and will not open. Text rules only, so they are
// the same on every system the tests run on.
std::string WindowsDevicePath(const std::string& name);
