#pragma once

#include <cstdint>
#include <string>

namespace bench {

// Writes a map image of `size` bytes of pseudo-random data to `path`. It is
// written in small pieces, so the bench's own memory does not grow with the
// size it then measures. Its 16-bit words never XOR to zero, so the file
// does not end with its own checksum trailer and an upload adds one. False
// when the file cannot be written or `size` is odd.
bool WriteTestImage(const std::string& path, uint64_t size, uint32_t seed);

}  // namespace bench
