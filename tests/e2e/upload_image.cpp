/*
 * Builds repeatable test images and the padded, checksummed form expected of the receiver.
 */
#include "upload_image.h"

#include <cstdint>

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<char>(seed >> 16);
  }
  return bytes;
}

std::string WithTrailer(const std::string& file) {
  uint8_t lanes[2] = {0, 0};
  for (size_t i = 0; i + 1 < file.size(); i += 2) {
    lanes[0] ^= static_cast<uint8_t>(file[i]);
    lanes[1] ^= static_cast<uint8_t>(file[i + 1]);
  }
  std::string sent = file;
  // The pad is zero and leaves its lane's XOR unchanged: 01 02 03 becomes 01 02 03 00 02 02.
  if (sent.size() % 2 == 1) {
    lanes[0] ^= static_cast<uint8_t>(sent.back());
    sent.push_back('\0');
  }
  sent.push_back(static_cast<char>(lanes[0]));
  sent.push_back(static_cast<char>(lanes[1]));
  return sent;
}
