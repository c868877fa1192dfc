#pragma once

#include <windows.h>

#include <optional>

// The latency timer that an FTDI adapter's driver keeps among its device's
// parameters (the "Device Parameters" key that SetupAPI opens as DIREG_DEV,
// where the port's name is kept too): "LatencyTimer", in ms, as Device
// Manager sets it (the port's Properties, Port Settings, Advanced). Nothing
// when the key holds no such value that can be read.
std::optional<unsigned> LatencyTimerIn(HKEY parameters);
