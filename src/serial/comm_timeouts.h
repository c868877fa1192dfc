#pragma once

#include <cstdint>

// The five time-outs of a serial port, in milliseconds, in their customary
// order. Only the read total (multiplier per byte plus constant) bounds a
// one-byte read; all zeros means a read waits without limit.
struct CommTimeouts {
  uint32_t ReadIntervalTimeout = 0;
  uint32_t ReadTotalTimeoutMultiplier = 0;
  uint32_t ReadTotalTimeoutConstant = 0;
  uint32_t WriteTotalTimeoutMultiplier = 0;
  uint32_t WriteTotalTimeoutConstant = 0;

  // Total time-out of a read of `count` bytes; 0 means no limit.
  uint64_t ReadTotalMs(uint32_t count) const {
    return uint64_t{ReadTotalTimeoutMultiplier} * count + ReadTotalTimeoutConstant;
  }
  bool operator==(const CommTimeouts&) const = default;
};

// The time-outs every search and every repair-path open uses: a one-byte
// read gives up after 500 x 1 + 1000 = 1500 ms.
inline constexpr CommTimeouts kStandardTimeouts{500, 500, 1000, 0, 0};
