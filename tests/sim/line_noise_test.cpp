/*
 * Checks the simulated line noise against byte values with a meaning on the line: once over all
 * 256 values garbled by a wrong speed, once over 300 bursts in a row.
 */
#include "line_noise.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gpsupload::sim::GarbleForWrongSpeed;
using gpsupload::sim::NoiseBursts;

TEST(LineNoise, GarbageNeverLooksLikeAMarkerHandshakeByteOrSentence) {
  std::vector<std::uint8_t> every_byte(256);
  for (int i = 0; i < 256; ++i) every_byte[i] = static_cast<std::uint8_t>(i);
  const std::vector<std::uint8_t> garbage = GarbleForWrongSpeed(every_byte);
  ASSERT_EQ(garbage.size(), every_byte.size());
  for (std::uint8_t byte : garbage) {
    for (int meaningful : {0x8E, 0xAA, 0x55, 0x77, int{'$'}, int{'\r'}, int{'\n'}}) {
      EXPECT_NE(byte, meaningful);
    }
  }
}

TEST(LineNoise, BurstsAreOneToThreeBytesWithoutMarkerOrHandshakeByte) {
  NoiseBursts bursts;
  std::size_t lengths_seen[4] = {};
  for (int i = 0; i < 300; ++i) {
    const std::vector<std::uint8_t> burst = bursts.Next();
    ASSERT_GE(burst.size(), 1u);
    ASSERT_LE(burst.size(), 3u);
    // The two ASSERTs above end the test on a bad length, so the index stays within 1 to 3 and
    // slot 0 stays zero.
    ++lengths_seen[burst.size()];
    for (std::uint8_t byte : burst) {
      EXPECT_NE(byte, 0x8E);
      EXPECT_NE(byte, 0xAA);
      EXPECT_NE(byte, 0x55);
    }
  }
  EXPECT_GT(lengths_seen[1], 0u);
  EXPECT_GT(lengths_seen[3], 0u);
}

}  // namespace
