#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace gpsupload::sim {

// The speed of upload mode; the handshake and every frame run at it.
inline constexpr std::uint32_t kUploadRate = 115200;

// The termios speed constant for a rate in bit/s, if the terminal driver has one.
std::optional<speed_t> SpeedFromBaud(std::uint32_t baud);

// The rate in bit/s of a termios speed constant; 0 for B0 or an unknown constant.
std::uint32_t BaudFromSpeed(speed_t speed);

// How long one byte takes on the line at `baud`: a start bit, 8 data bits, a stop bit.
std::chrono::nanoseconds ByteTime(std::uint32_t baud);

}  // namespace gpsupload::sim
