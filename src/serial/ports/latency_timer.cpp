/*
 * Turns raw registry bytes into a millisecond count, or nothing.
 */
#include "serial/ports/latency_timer.h"

std::optional<unsigned> LatencyTimerFromValue(uint32_t type, const uint8_t* data, size_t size) {
  if (type != kRegistryDword || data == nullptr || size != 4) return std::nullopt;
  // Hex bytes 10 00 00 00 give 16; widening first keeps data[3] << 24 unsigned.
  const uint32_t value = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                         static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  if (value > 255) return std::nullopt;
  return value;
}
