#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct UploadContext;

inline constexpr uint8_t kFrameOpener = 0x5B;  // '['
inline constexpr uint8_t kFrameCloser = 0x5D;  // ']'
inline constexpr uint8_t kReplyMarker = 0x8E;
// Opener, length word, two address words, 1026 data bytes (the largest
// final block), checksum, closer.
inline constexpr size_t kLargestFrame = 1 + 2 + 4 + 1026 + 2 + 1;

// Stores `value` big-endian in dest[0..3].
void PutU32BE(uint32_t value, uint8_t* dest);
// XOR of the 16-bit little-endian words of the first `length` bytes of
// `buffer`; a last byte without a partner is left out.
uint16_t FrameChecksum(const uint8_t* buffer, uint16_t length);
// Drops unread input, then writes one data frame in one write: opener,
// length word, address, data, checksum, closer. `length` is at most 1026.
void SendDataFrame(UploadContext& ctx, const uint8_t* data, uint16_t length, uint32_t address,
                   uint16_t checksum);
// Writes the end-of-transfer frame and clears RepairMode; a port that has
// gone away (or takes no bytes) gets nothing and nothing is thrown. True
// when the frame went out.
bool SendEndFrame(UploadContext& ctx);
// Reads the receiver's reply to a data frame and returns its text:
// "(8E 0 1 8E 0 2 )", or "Error:    (...)" when a marker search timed out.
std::string ReadFrameReply(UploadContext& ctx);
