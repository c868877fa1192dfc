#pragma once

#include <cstdint>
#include <span>

namespace gpsupload::sim {

// XOR of a run of bytes taken in pairs from its start, one lane per byte position:
// `first` is the XOR of the first byte of every pair, `second` of the second byte.
// A last byte without a partner is in no pair.
struct PairXor {
  std::uint8_t first = 0;
  std::uint8_t second = 0;

  bool IsZero() const { return first == 0 && second == 0; }
  friend bool operator==(const PairXor&, const PairXor&) = default;
};

PairXor XorOfPairs(std::span<const std::uint8_t> bytes);

// Whether a received image carries a correct checksum trailer. An even-length image
// verifies when all its pairs XOR to zero. An odd-length image can only be one whose
// file already ended with its trailer: the last two bytes are then the trailer, the
// byte before them is in no pair, and the pairs before it XOR to the trailer.
bool ImageChecksumVerifies(std::span<const std::uint8_t> image);

}  // namespace gpsupload::sim
