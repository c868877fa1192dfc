#include "simulation/expected_image.h"

#include <array>

namespace simulation {

namespace {

constexpr size_t kBlock = 1024;

// The XOR of the 16-bit little-endian words of `bytes[0, count)`, low byte
// first; a last byte without a partner is in no word.
std::array<uint8_t, 2> WordXor(const std::vector<uint8_t>& bytes, size_t count) {
  std::array<uint8_t, 2> sum{0, 0};
  for (size_t i = 0; i + 1 < count; i += 2) {
    sum[0] ^= bytes[i];
    sum[1] ^= bytes[i + 1];
  }
  return sum;
}

// The bytes before the trailer whose words it sums: all but the last two,
// and for an odd size all but the last three.
size_t SummedBytes(size_t size) { return size % 2 == 0 ? size - 2 : size - 3; }

}  // namespace

bool EndsWithTrailer(const std::vector<uint8_t>& file) {
  const size_t size = file.size();
  if (size < 2 || size % kBlock == 1) return false;
  return WordXor(file, SummedBytes(size)) == std::array<uint8_t, 2>{file[size - 2], file[size - 1]};
}

std::vector<uint8_t> ImageFileBytes(const ImagePlan& image) {
  std::vector<uint8_t> file(image.size);
  uint32_t state = image.seed * 2654435761u + 12345u;
  for (uint8_t& byte : file) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  const size_t size = file.size();
  if (image.carries_trailer && size >= 2 && size % kBlock != 1) {
    const auto trailer = WordXor(file, SummedBytes(size));
    file[size - 2] = trailer[0];
    file[size - 1] = trailer[1];
  } else if (EndsWithTrailer(file)) {
    // Pseudo-random bytes that happen to end with their trailer would be
    // sent as they are: a case that asks for a trailer added gets one.
    file[size - 1] ^= 0x01;
  }
  return file;
}

std::vector<uint8_t> ImageAsSent(const std::vector<uint8_t>& file) {
  if (EndsWithTrailer(file)) return file;
  std::vector<uint8_t> image = file;
  if (image.size() % 2 == 1) image.push_back(0);
  const auto trailer = WordXor(image, image.size());
  image.insert(image.end(), trailer.begin(), trailer.end());
  return image;
}

}  // namespace simulation
