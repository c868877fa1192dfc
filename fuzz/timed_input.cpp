/*
 * Turns a flat byte string into timed arrivals: pauses are collected first, since their positions
 * wrap at a payload size known only after the last one, then one running clock stamps each byte.
 */
#include "timed_input.h"

#include <map>

std::vector<uint8_t> TimedInput::Payload() const {
  std::vector<uint8_t> payload;
  payload.reserve(bytes.size());
  for (const TimedByte& b : bytes) payload.push_back(b.value);
  return payload;
}

TimedInput ReadTimedInput(const uint8_t* data, size_t size, uint32_t byte_time_us) {
  TimedInput input;
  if (size == 0) return input;
  input.options = static_cast<uint8_t>(data[0] >> 3);
  size_t pauses = data[0] & 0x07;
  size_t at = 1;
  struct Pause {
    uint16_t position;
    uint16_t ms;
  };
  std::vector<Pause> wanted;
  // With fewer than four bytes left the loop stops, and those bytes become payload.
  for (; pauses > 0 && at + 4 <= size; --pauses, at += 4) {
    wanted.push_back({static_cast<uint16_t>(data[at] | data[at + 1] << 8),
                      static_cast<uint16_t>(data[at + 2] | data[at + 3] << 8)});
  }
  const size_t payload_size = size - at;
  std::map<size_t, uint64_t> pause_before;  // payload position -> total pause in us
  for (const Pause& p : wanted) {
    // Pauses at one position add up; with 3 payload bytes, position 7 wraps to 7 % 4 = 3.
    pause_before[p.position % (payload_size + 1)] += uint64_t{p.ms} * 1000;
  }

  uint64_t now_us = 0;
  input.bytes.reserve(payload_size);
  for (size_t i = 0; i < payload_size; ++i) {
    // The pause stays in the clock, so later bytes shift too.
    if (const auto pause = pause_before.find(i); pause != pause_before.end()) now_us += pause->second;
    input.bytes.push_back({now_us, data[at + i]});
    now_us += byte_time_us;
  }
  return input;
}
