#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "serial/ports/port_names.h"

// The port names of ListSerialDevices(), read from the values of a registry
// key given by the caller (HKEY_LOCAL_MACHINE and
// HARDWARE\DEVICEMAP\SERIALCOMM for the machine's own): each value names a
// driver's device and holds its port name. In natural order, each once.
std::vector<std::string> ListSerialPortsIn(HKEY root, const std::wstring& subkey);
