#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace simulation {

// The frames of upload mode as the simulation tells them apart on the wire,
// by their shape alone: the six bytes of the end-of-transfer frame, a data
// frame (an opener and more than an end frame's length), the size frame.
inline constexpr std::array<uint8_t, 6> kEndFrame{0x5B, 0x00, 0x00, 0x00, 0x00, 0x5D};

inline bool IsEndFrame(std::span<const uint8_t> bytes) {
  return bytes.size() == kEndFrame.size() && std::equal(bytes.begin(), bytes.end(), kEndFrame.begin());
}

inline bool IsDataFrame(std::span<const uint8_t> bytes) {
  return bytes.size() > kEndFrame.size() && bytes.front() == kEndFrame.front() &&
         bytes.back() == kEndFrame.back();
}

// A full block's frame: 1024 data bytes and the frame's ten.
inline bool IsFullBlockFrame(std::span<const uint8_t> bytes) { return IsDataFrame(bytes) && bytes.size() == 1024 + 10; }

// The legacy form's size frame: four data bytes (length word 4) at address 0.
inline bool IsSizeFrame(std::span<const uint8_t> bytes) {
  static constexpr std::array<uint8_t, 7> kHead{0x5B, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
  return IsDataFrame(bytes) && bytes.size() == 4 + 10 && std::equal(kHead.begin(), kHead.end(), bytes.begin());
}

}  // namespace simulation
