#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// An adapter driver's latency timer as the driver keeps it among a device's
// parameters ("LatencyTimer" on Windows): a 32-bit number of milliseconds,
// little-endian (the registry's REG_DWORD, type 4). The timer is the chip's
// 8-bit register: 0 to 255 ms. Nothing for a value of another type, size or
// range.
inline constexpr uint32_t kRegistryDword = 4;
std::optional<unsigned> LatencyTimerFromValue(uint32_t type, const uint8_t* data, size_t size);
