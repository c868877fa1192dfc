#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace gpsupload::sim {

// The termios speed constant for a rate in bit/s, if the terminal driver has one.
std::optional<speed_t> SpeedFromBaud(std::uint32_t baud);

// The rate in bit/s of a termios speed constant; 0 for B0 or an unknown constant.
std::uint32_t BaudFromSpeed(speed_t speed);

}  // namespace gpsupload::sim
