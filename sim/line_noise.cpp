#include "line_noise.h"

#include <array>

namespace gpsupload::sim {
namespace {

constexpr std::array<std::uint8_t, 6> kBurstBytes{0x00, 0xFF, 0x41, 0x13, 0x7E, 0xC3};
// Framing errors at a wrong speed mostly read as runs of ones or zeros.
constexpr std::array<std::uint8_t, 8> kGarbageBytes{0x00, 0x80, 0xF0, 0xFE, 0xFF, 0x78, 0xE0, 0x1F};

}  // namespace

std::vector<std::uint8_t> NoiseBursts::Next() {
  const std::size_t length = 1 + count_ % 3;
  std::vector<std::uint8_t> burst;
  for (std::size_t i = 0; i < length; ++i) {
    burst.push_back(kBurstBytes[(count_ + i) % kBurstBytes.size()]);
  }
  ++count_;
  return burst;
}

std::vector<std::uint8_t> GarbleForWrongSpeed(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> garbled;
  garbled.reserve(bytes.size());
  for (std::uint8_t byte : bytes) garbled.push_back(kGarbageBytes[byte % kGarbageBytes.size()]);
  return garbled;
}

}  // namespace gpsupload::sim
