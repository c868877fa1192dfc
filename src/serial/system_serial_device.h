#pragma once

#include <memory>

#include "serial/serial_device.h"

// The serial device of the system the program is built for: termios on
// POSIX, the Win32 communications calls on Windows. Front ends make their
// port through this, so they name no platform.
std::unique_ptr<SerialDevice> MakeSystemSerialDevice();
