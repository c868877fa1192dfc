#include "protocol/frames.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "domain/port_operations.h"
#include "domain/upload_context.h"

namespace {

uint16_t SwapBytes(uint16_t value) { return static_cast<uint16_t>((value << 8) | (value >> 8)); }

// A receiver that keeps talking without ever sending the reply's marker
// does not hold the transfer for longer than this.
constexpr uint32_t kMarkerWaitLimitMs = 30'000;

uint8_t* PutWordHighFirst(uint16_t word, uint8_t* dest) {
  dest[0] = static_cast<uint8_t>(word >> 8);
  dest[1] = static_cast<uint8_t>(word & 0xFF);
  return dest + 2;
}

// The values of a reply as the log shows them: upper-case hex without
// leading zeros, each followed by a blank. A receiver that never sends the
// marker keeps the search going for as long as it talks, so only the first
// and the last values are kept, with a count of what was left out between.
class ReplyText {
 public:
  void Append(uint8_t value) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%X ", value);
    if (head_count_ < kKeep) {
      head_ += digits;
      ++head_count_;
      return;
    }
    tail_[tail_next_ % kKeep] = digits;
    ++tail_next_;
  }
  std::string Values() const {
    std::string text = head_;
    const size_t kept = tail_next_ < kKeep ? tail_next_ : kKeep;
    if (tail_next_ > kKeep) text += "... " + std::to_string(tail_next_ - kKeep) + " more ... ";
    for (size_t i = tail_next_ - kept; i < tail_next_; ++i) text += tail_[i % kKeep];
    return text;
  }

 private:
  static constexpr size_t kKeep = 64;
  std::string head_;
  size_t head_count_ = 0;
  std::string tail_[kKeep];
  size_t tail_next_ = 0;
};

// Reads until the marker, appending every value read (a silent read appends
// the byte as it was). False when a read brought nothing, or the receiver
// talked past the limit without the marker.
// `allowance` goes to the first read only.
bool SearchMarker(UploadContext& ctx, uint8_t& search, ReplyText& text,
                  std::chrono::microseconds allowance = std::chrono::microseconds(0)) {
  const uint32_t start = TickCount(ctx);
  for (;;) {
    const bool came = ReadPortByte(ctx, search, allowance);
    allowance = std::chrono::microseconds(0);
    text.Append(search);
    if (!came) return false;
    if (search == kReplyMarker) return true;
    if (uint32_t(TickCount(ctx) - start) > kMarkerWaitLimitMs) return false;
  }
}

// The two bytes after a marker are taken as they come; a missing one shows as 0.
void ReadFixedPair(UploadContext& ctx, ReplyText& text) {
  for (int i = 0; i < 2; ++i) {
    uint8_t fixed = 0;
    ReadPortByte(ctx, fixed);
    text.Append(fixed);
  }
}

}  // namespace

void PutU32BE(uint32_t value, uint8_t* dest) {
  dest[0] = static_cast<uint8_t>(value >> 24);
  dest[1] = static_cast<uint8_t>(value >> 16);
  dest[2] = static_cast<uint8_t>(value >> 8);
  dest[3] = static_cast<uint8_t>(value);
}

uint16_t FrameChecksum(const uint8_t* buffer, uint16_t length) {
  uint8_t low = 0;
  uint8_t high = 0;
  for (size_t i = 0; i + 1 < length; i += 2) {
    low ^= buffer[i];
    high ^= buffer[i + 1];
  }
  return static_cast<uint16_t>(high << 8 | low);
}

void SendDataFrame(UploadContext& ctx, const uint8_t* data, uint16_t length, uint32_t address,
                   uint16_t checksum) {
  const uint16_t address_high = static_cast<uint16_t>(address >> 16);
  const uint16_t address_low = static_cast<uint16_t>(address & 0xFFFF);
  // The address words join the checksum with their bytes swapped, so that
  // the frame's byte pairs from the address on XOR to zero.
  const uint16_t frame_checksum = checksum ^ SwapBytes(address_high) ^ SwapBytes(address_low);

  if (length > kLargestFrame - 10) throw std::length_error("a data frame holds at most 1026 bytes");
  // The whole frame goes to the line in one write: opener, length word,
  // address words, data, checksum, closer.
  std::array<uint8_t, kLargestFrame> frame;
  uint8_t* out = frame.data();
  *out++ = kFrameOpener;
  out = PutWordHighFirst(static_cast<uint16_t>(length / 2 + 2), out);
  out = PutWordHighFirst(address_high, out);
  out = PutWordHighFirst(address_low, out);
  std::copy(data, data + length, out);
  out += length;
  *out++ = static_cast<uint8_t>(frame_checksum & 0xFF);
  *out++ = static_cast<uint8_t>(frame_checksum >> 8);
  *out++ = kFrameCloser;

  // A reply can only answer a frame already sent: whatever came before this
  // frame (a second reply to the one before, an echo) must not pass for it.
  DiscardPortInput(ctx);
  WritePortBytes(ctx, frame.data(), static_cast<uint32_t>(out - frame.data()));
}

bool SendEndFrame(UploadContext& ctx) {
  static constexpr uint8_t kEndFrame[6] = {kFrameOpener, 0, 0, 0, 0, kFrameCloser};
  bool sent = true;
  // Sent once the port has its bytes: they leave before the line's rate
  // changes or the port closes, each of which waits for them.
  try {
    WritePortBytes(ctx, kEndFrame, sizeof kEndFrame);
  } catch (const LineBroken&) {
    // A port that has gone away takes no end frame; there is nobody to tell.
    sent = false;
  }
  ctx.state.RepairMode = false;
  ctx.state.EndFrameSent = sent;
  return sent;
}

std::string ReadFrameReply(UploadContext& ctx) {
  ReplyText text;
  uint8_t search = 0;
  const auto timed_out = [&] { return "Error:    (" + text.Values() + ")"; };

  // The frame's write returned once the port had its bytes: the receiver
  // gets its usual time to answer after the frame's last byte has left.
  if (!SearchMarker(ctx, search, text, PortLineTimeLeft(ctx))) return timed_out();
  // The marker answers the frame: the frame has arrived, whole.
  NotePortAnswer(ctx);
  ReadFixedPair(ctx, text);
  if (!SearchMarker(ctx, search, text)) return timed_out();
  ReadFixedPair(ctx, text);
  return "(" + text.Values() + ")";
}
