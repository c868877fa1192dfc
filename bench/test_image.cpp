#include "test_image.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <random>

namespace bench {

bool WriteTestImage(const std::string& path, uint64_t size, uint32_t seed) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::mt19937 random(seed);
  std::array<char, 64 * 1024> piece{};
  for (uint64_t written = 0; written < size && file;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - written));
    for (size_t i = 0; i < count; ++i) piece[i] = static_cast<char>(random() & 0xFF);
    file.write(piece.data(), static_cast<std::streamsize>(count));
    written += count;
  }
  file.close();
  return static_cast<bool>(file);
}

}  // namespace bench
