#pragma once

// Wire bytes written from the frame layout, independently of the simulator's parser:
// opener 5B, length word (n div 2 + 2, big-endian), 4-byte big-endian address, the n
// data bytes, two checksum bytes that make the pairs from the first address byte to the
// second checksum byte XOR to zero (a last odd data byte in no pair), closer 5D.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

using Bytes = std::vector<std::uint8_t>;

inline Bytes DataFrame(std::uint32_t address, const Bytes& data) {
  const std::size_t n = data.size();
  const std::size_t length_word = n / 2 + 2;
  Bytes frame{0x5B,
              static_cast<std::uint8_t>(length_word >> 8),
              static_cast<std::uint8_t>(length_word & 0xFF),
              static_cast<std::uint8_t>(address >> 24),
              static_cast<std::uint8_t>(address >> 16),
              static_cast<std::uint8_t>(address >> 8),
              static_cast<std::uint8_t>(address)};
  frame.insert(frame.end(), data.begin(), data.end());
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  const std::size_t covered_end = 7 + n - n % 2;
  for (std::size_t i = 3; i < covered_end; i += 2) {
    first ^= frame[i];
    second ^= frame[i + 1];
  }
  frame.push_back(first);
  frame.push_back(second);
  frame.push_back(0x5D);
  return frame;
}

inline const Bytes kEndFrame{0x5B, 0x00, 0x00, 0x00, 0x00, 0x5D};

inline Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A file of `size` bytes that does not end with its checksum trailer.
inline Bytes SampleFile(std::size_t size) {
  Bytes file(size);
  for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return file;
}

// The bytes a host sends for a file: a pad byte when the size is odd, then the XOR of
// all the 16-bit little-endian words, low byte first.
inline Bytes WithTrailer(Bytes file) {
  if (file.size() % 2 == 1) file.push_back(0);
  std::uint8_t low = 0;
  std::uint8_t high = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    low ^= file[i];
    high ^= file[i + 1];
  }
  file.push_back(low);
  file.push_back(high);
  return file;
}

// The data frames that carry `image` in 1024-byte blocks; `address_step` is 1 for block
// numbers, 1024 for byte offsets.
inline std::vector<Bytes> FramesFor(const Bytes& image, std::uint32_t address_step) {
  std::vector<Bytes> frames;
  for (std::size_t offset = 0, block = 0; offset < image.size(); offset += 1024, ++block) {
    const std::size_t end = std::min(image.size(), offset + 1024);
    frames.push_back(DataFrame(static_cast<std::uint32_t>(block * address_step),
                               Bytes(image.begin() + static_cast<std::ptrdiff_t>(offset),
                                     image.begin() + static_cast<std::ptrdiff_t>(end))));
  }
  return frames;
}

// The NMEA checksum check, written out: XOR of the bytes between "$" and "*" equals the
// two upper-case hex digits after the "*", and the line ends in CR LF.
inline bool IsValidSentence(const std::string& line) {
  if (line.size() < 6 || line[0] != '$' || line.substr(line.size() - 2) != "\r\n") return false;
  const std::size_t star = line.size() - 5;
  if (line[star] != '*') return false;
  std::uint8_t sum = 0;
  for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<std::uint8_t>(line[i]);
  constexpr char kHex[] = "0123456789ABCDEF";
  return line[star + 1] == kHex[sum >> 4] && line[star + 2] == kHex[sum & 0x0F];
}

}  // namespace wire
