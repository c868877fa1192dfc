/*
 * Answers whether a serial speed is a standard one and how long a byte occupies the line at it,
 * from a fixed table and integer arithmetic.
 */
#include "baud_rate.h"

#include <algorithm>
#include <array>

namespace gpsupload::sim {
namespace {

constexpr std::array<std::uint32_t, 18> kStandardRates{
    50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400,
};

constexpr std::int64_t kBitsPerByte = 10;

}  // namespace

bool IsStandardRate(std::uint32_t baud) {
  return std::find(kStandardRates.begin(), kStandardRates.end(), baud) != kStandardRates.end();
}

std::chrono::nanoseconds ByteTime(std::uint32_t baud) {
  if (baud == 0) return std::chrono::nanoseconds{0};
  // The fraction is dropped: 115200 gives 10'000'000'000 / 115200 = 86805 ns.
  return std::chrono::nanoseconds{kBitsPerByte * 1'000'000'000 / static_cast<std::int64_t>(baud)};
}

}  // namespace gpsupload::sim
