#include "test_image.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <random>

namespace bench {

bool WriteTestImage(const std::string& path, uint64_t size, uint32_t seed) {
  if (size % 2 != 0) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::mt19937 random(seed);
  std::array<char, 64 * 1024> piece{};
  // The XOR of the 16-bit words written so far, byte by byte.
  uint8_t low = 0;
  uint8_t high = 0;
  for (uint64_t written = 0; written < size && file;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - written));
    for (size_t i = 0; i < count; ++i) piece[i] = static_cast<char>(random() & 0xFF);
    for (size_t i = 0; i < count; i += 2) {
      low ^= static_cast<uint8_t>(piece[i]);
      high ^= static_cast<uint8_t>(piece[i + 1]);
    }
    // Words that XOR to zero would make the file end with its own trailer.
    if (written + count == size && low == 0 && high == 0) piece[count - 1] ^= 1;
    file.write(piece.data(), static_cast<std::streamsize>(count));
    written += count;
  }
  file.close();
  return static_cast<bool>(file);
}

}  // namespace bench
