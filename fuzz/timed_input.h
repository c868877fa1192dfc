#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A fuzz input that stands for bytes arriving on a serial line, with pauses:
//
//   byte 0        bits 0-2: how many pauses follow (0..7); bits 3-7: the
//                 target's own options (TimedInput::options)
//   4 per pause   where it comes (16-bit little-endian payload position,
//                 taken modulo the payload size + 1: before that byte; past
//                 the last byte it changes nothing) and how long it lasts
//                 (16-bit little-endian milliseconds)
//   the rest      the payload: the far end's bytes, back to back at the
//                 line's pace except where a pause stands
//
// So a seed of one 0x00 byte and a real reply is that reply sent at once at
// line speed; a cut input simply has fewer pauses or a shorter payload.
struct TimedByte {
  uint64_t at_us = 0;  // arrival, from the moment the far end starts sending
  uint8_t value = 0;
};

struct TimedInput {
  uint8_t options = 0;  // bits 3-7 of the first byte, shifted down (0..31)
  std::vector<TimedByte> bytes;
  std::vector<uint8_t> Payload() const;
};

// `byte_time_us`: one byte's time on the line (10 bits at the line's rate).
TimedInput ReadTimedInput(const uint8_t* data, size_t size, uint32_t byte_time_us);

// One byte's time on the line at `rate` bit/s, 10 bits a byte, rounded up so
// the fuzzed far end never sends faster than a real one could.
constexpr uint32_t ByteTimeUs(uint32_t rate) { return (10'000'000 + rate - 1) / rate; }
