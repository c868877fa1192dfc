/*
 * Computes the two-lane XOR over byte pairs and checks an image's trailer with it.
 */
#include "word_checksum.h"

namespace gpsupload::sim {

PairXor XorOfPairs(std::span<const std::uint8_t> bytes) {
  PairXor sum;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    sum.first ^= bytes[i];
    sum.second ^= bytes[i + 1];
  }
  return sum;
}

bool ImageChecksumVerifies(std::span<const std::uint8_t> image) {
  const std::size_t size = image.size();
  if (size < 2) return false;
  if (size % 2 == 0) return XorOfPairs(image).IsZero();
  // With 7 bytes, bytes 0 to 3 are the body, 4 is skipped, 5 and 6 are the trailer.
  const PairXor body = XorOfPairs(image.first(size - 3));
  return body == PairXor{image[size - 2], image[size - 1]};
}

}  // namespace gpsupload::sim
