#pragma once

#include <cstdint>
#include <string>

// The settings of a serial line: rate, framing. Every device takes its line
// settings in this form; the receiver's cable wants 8 data bits, no parity,
// 1 stop bit, and nothing here offers flow control.
struct LineConfig {
  enum class Parity : uint8_t { None, Even, Odd };

  uint32_t rate = 0;  // bit/s
  uint8_t data_bits = 8;  // 5..8
  Parity parity = Parity::None;
  uint8_t stop_bits = 1;  // 1 or 2
  bool operator==(const LineConfig&) const = default;
};

// "4800 8N1": the rate, then data bits, parity letter and stop bits.
std::string DescribeLineConfig(const LineConfig& config);
