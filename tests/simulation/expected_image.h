#pragma once

#include <cstdint>
#include <vector>

#include "simulation/run_plan.h"

namespace simulation {

// The image file of a case: its pseudo-random bytes, and, when the case
// says so, its own checksum trailer at its end.
std::vector<uint8_t> ImageFileBytes(const ImagePlan& image);

// What the receiver holds after a whole upload of `file`: the file and its
// checksum trailer (the XOR of its 16-bit little-endian words, after a pad
// byte when its size is odd), or the file as it is when it already ends with
// that trailer. An odd file ends with it when the words before its last
// three bytes XOR to its last two (the byte between pairs with nothing); a
// file whose last block holds a single byte always gets the trailer.
std::vector<uint8_t> ImageAsSent(const std::vector<uint8_t>& file);

// Whether `file` already ends with its trailer, by the rule above.
bool EndsWithTrailer(const std::vector<uint8_t>& file);

}  // namespace simulation
