#include "serial/ports/latency_timer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The value as a driver keeps it among the device's parameters: a
// little-endian 32-bit number of ms, 0 to 255 (the chip's 8-bit register).
TEST(LatencyTimerTest, ReadsTheDriversNumberAndNothingElse) {
  constexpr uint32_t kString = 1;  // REG_SZ
  constexpr uint32_t kBinary = 3;  // REG_BINARY
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> data;
    std::optional<unsigned> timer;
  };
  const Case cases[] = {
      {"the driver's default", kRegistryDword, {16, 0, 0, 0}, 16},
      {"set low", kRegistryDword, {1, 0, 0, 0}, 1},
      {"zero", kRegistryDword, {0, 0, 0, 0}, 0},
      {"the largest", kRegistryDword, {255, 0, 0, 0}, 255},
      {"beyond the register", kRegistryDword, {0, 1, 0, 0}, std::nullopt},
      {"all ones", kRegistryDword, {0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
      {"a text", kString, {'1', 0, '6', 0, 0, 0}, std::nullopt},
      {"bytes", kBinary, {16, 0, 0, 0}, std::nullopt},
      {"too short", kRegistryDword, {16, 0}, std::nullopt},
      {"too long", kRegistryDword, {16, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"empty", kRegistryDword, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LatencyTimerFromValue(c.type, c.data.data(), c.data.size()), c.timer) << c.name;
  }
}

}  // namespace
