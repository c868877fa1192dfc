#pragma once

#include <chrono>
#include <cstdint>

namespace gpsupload::sim {

// The speed of upload mode; the handshake and every frame run at it.
inline constexpr std::uint32_t kUploadRate = 115200;

// Where the line stands until the host sets a speed: no rate of the uploader's list, so
// nothing is understood before the host has set its own.
inline constexpr std::uint32_t kUnsetLineRate = 38400;

// Whether `baud` is one of the standard serial rates from 50 to 230400 bit/s, the
// ones a terminal driver and a port server both know.
bool IsStandardRate(std::uint32_t baud);

// How long one byte takes on the line at `baud`: a start bit, 8 data bits, a stop bit.
std::chrono::nanoseconds ByteTime(std::uint32_t baud);

}  // namespace gpsupload::sim
