#pragma once

#include <array>
#include <cstdint>

// The rates a serial line can be set to, in bit/s: the standard rates that
// every backend maps to a setting of its own. A rate outside this table is
// refused before anything reaches a line.
inline constexpr std::array<uint32_t, 30> kLineRates = {
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000,
};

bool LineRateSupported(uint32_t rate);
