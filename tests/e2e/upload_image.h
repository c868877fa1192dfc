#pragma once

#include <cstddef>
#include <string>

// Image files for whole uploads, and what the receiver must end up with.

// `size` bytes of a repeatable pseudo-random pattern chosen by `seed`.
std::string Pattern(size_t size, unsigned seed);

// The file, then (unless it already ends with it) a pad byte for an odd size
// and the two-byte XOR of its 16-bit little-endian words: what the receiver
// must end up with.
std::string WithTrailer(const std::string& file);
