#pragma once

#include <string>
#include <vector>

#include "serial/ports/port_names.h"

// The serial devices of ListSerialDevices(), looked up in a device directory
// and a sysfs tty class directory given by the caller ("/dev",
// "/sys/class/tty" for the machine's own). A kernel name that a by-id link
// points at is listed once, by its stable name.
std::vector<std::string> ListSerialDevicesIn(const std::string& dev_dir,
                                             const std::string& sys_tty_dir);
