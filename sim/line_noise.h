#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gpsupload::sim {

// Bursts of noise bytes that a receiver with a noisy line puts before its replies and
// its hello byte. None is a reply marker (0x8E) or a handshake byte (0xAA, 0x55), so a
// correct host drops them all. The sequence is fixed, so runs repeat exactly.
class NoiseBursts {
 public:
  // One to three bytes.
  std::vector<std::uint8_t> Next();

 private:
  std::uint32_t count_ = 0;
};

// What bytes sent at one speed look like to a UART set to another: one garbage byte per
// byte, never a reply marker, a handshake byte, "$", CR or LF.
std::vector<std::uint8_t> GarbleForWrongSpeed(std::span<const std::uint8_t> bytes);

}  // namespace gpsupload::sim
