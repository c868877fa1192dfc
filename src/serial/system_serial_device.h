#pragma once

#include <memory>

#include "serial/serial_device.h"

// The serial device of the system the program is built for: termios on
// POSIX, the Win32 communications calls on Windows. Front ends make their
// port through this, so they name no platform.
std::unique_ptr<SerialDevice> MakeSystemSerialDevice();

// The device front ends open ports through: a PortRouter that sends
// rfc2217:// and socket:// names to the network client and every other name
// to the system's device.
std::unique_ptr<SerialDevice> MakePortDevice();
