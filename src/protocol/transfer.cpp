#include "protocol/transfer.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "domain/port_operations.h"
#include "domain/upload_context.h"
#include "protocol/frames.h"

namespace {

constexpr uint16_t kBlockSize = 1024;
constexpr uint8_t kEraseRequest = 0x69;  // 'i'
constexpr uint8_t kEraseDone = 0x77;     // 'w'
constexpr const char* kFileChanged = "Image file changed during the upload";

// The log stays bounded while blocks go out: once it holds more than
// kLogLimit lines, the older reply lines of this transfer inside the last
// kLogWindow lines are removed, keeping the newest kKeepRecent lines.
// Lines from before the transfer (search, handshake) are never removed.
constexpr int kLogLimit = 200;
constexpr int kLogWindow = 50;
constexpr int kKeepRecent = 10;

uint32_t BlockAddress(UploadMode mode, uint32_t block_index) {
  return mode == umLegacyPrimary ? block_index * kBlockSize : block_index;
}

// i x 102400 / size, to the nearest integer, halves to the even one.
int ProgressPercent(uint32_t block_index, uint64_t size) {
  const uint64_t numerator = uint64_t{block_index} * 102400;
  uint64_t quotient = numerator / size;
  const uint64_t twice_remainder = 2 * (numerator % size);
  if (twice_remainder > size || (twice_remainder == size && quotient % 2 == 1)) ++quotient;
  return static_cast<int>(quotient);
}

void CloseImage(UploadContext& ctx) { ctx.state.ImageStream.Close(); }

bool IsErrorReply(const std::string& reply) { return reply.find("Error") != std::string::npos; }

// Ends the transfer before its final frame: the receiver gets the end frame,
// the reason is reported, the file is closed.
void AbandonTransfer(UploadContext& ctx, const std::string& reason, UploadOutcome outcome) {
  SendEndFrame(ctx);
  ctx.Report(reason);
  CloseImage(ctx);
  ctx.state.LastOutcome = outcome;
}

void TrimLog(UploadContext& ctx, int first_transfer_line) {
  const int count = ctx.LogLineCount();
  if (count <= kLogLimit) return;
  const int from = std::max(count - kLogWindow, first_transfer_line);
  const int to = count - kKeepRecent;
  for (int i = from; i < to; ++i) ctx.DeleteLogLine(from);
}

void EraseWait(UploadContext& ctx, uint64_t size) {
  uint8_t size_bytes[4];
  PutU32BE(static_cast<uint32_t>(size), size_bytes);
  SendDataFrame(ctx, size_bytes, 4, 0, FrameChecksum(size_bytes, 1, 4));
  const uint8_t erase = kEraseRequest;
  WritePortBytes(ctx, &erase, 1);
  ctx.LogLine(" ");
  uint8_t byte = 0;
  // Every read is a step, whatever it brought; the receiver decides how
  // long erasing takes.
  for (uint64_t step = 1;; ++step) {
    ReadPortByte(ctx, byte);
    ctx.DeleteLogLine(ctx.LogLineCount() - 1);
    const std::string text = "Erasing " + std::to_string(step);
    ctx.LogLine(text);
    ctx.ShowStatus(text);
    ctx.Notify(EraseStep{step});
    if (byte == kEraseDone) return;
  }
}

}  // namespace

void SendImage(UploadContext& ctx, const std::string& file_name, UploadMode mode) {
  UploadState& state = ctx.state;
  ImageFile& image = state.ImageStream;
  // The receiver is in upload mode by now: whatever ends the transfer here
  // still gives it the end frame, or it stays there and the next search
  // finds nothing.
  if (!image.Open(file_name)) {
    AbandonTransfer(ctx, "Cannot open file " + file_name, UploadOutcome::FileError);
    return;
  }
  const uint64_t size = image.Size();
  if (size > kMaxImageSize) {
    AbandonTransfer(ctx,
                    "File is too large: " + std::to_string(size) + " bytes, the limit is " +
                        std::to_string(kMaxImageSize) + " bytes",
                    UploadOutcome::FileError);
    return;
  }
  ctx.Notify(TransferStarted{size, mode});

  uint32_t block_index = 0;
  uint16_t running = 0;
  uint16_t block_checksum = 0;
  uint8_t* const buffer = state.BlockBuffer.data();

  if (mode == umLegacyPrimary) EraseWait(ctx, size);
  const int first_transfer_line = ctx.LogLineCount();

  // The file is sent as it was when it was opened: a read brings the bytes
  // that the size taken then still promises, and a read that brings fewer
  // (a read error, or the file cut short meanwhile) must not pass for the
  // end of the file, or the receiver would take a shorter map whose trailer
  // still verifies.
  size_t n = 0;
  for (;;) {
    const uint64_t remaining = size - uint64_t{block_index} * kBlockSize;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(remaining, kBlockSize));
    n = image.Read(buffer, wanted);
    if (n != wanted) {
      AbandonTransfer(ctx,
                      image.ChangedSinceOpen() ? kFileChanged : "Cannot read file " + file_name,
                      UploadOutcome::FileError);
      return;
    }
    if (n != kBlockSize) break;

    block_checksum = FrameChecksum(buffer, 1, kBlockSize);
    running ^= block_checksum;
    if (ctx.EscapePressed()) {
      AbandonTransfer(ctx, "Transfer teminated by user", UploadOutcome::Terminated);
      return;
    }
    ctx.ShowStatus("Host -> GPS sent: 1024x" + std::to_string(block_index));
    SendDataFrame(ctx, buffer, kBlockSize, BlockAddress(mode, block_index), block_checksum);
    const std::string reply = ReadFrameReply(ctx);
    ctx.LogLine("GPS -> Host: " + reply);
    ctx.ShowProgress(ProgressPercent(block_index, size));
    if (!IsErrorReply(reply)) {
      ctx.Notify(BlockAcknowledged{block_index, uint64_t{block_index + 1} * kBlockSize});
    }
    ++block_index;
    TrimLog(ctx, first_transfer_line);

    if (IsErrorReply(reply)) {
      ctx.Report("Error was detected, terminated..");
      state.RepairMode = false;
      SendEndFrame(ctx);
      CloseImage(ctx);
      state.LastOutcome = UploadOutcome::ErrorReply;
      state.UploadIdle = true;
      ctx.RepaintLog();
      return;
    }
  }

  // The final block: it carries the file's checksum trailer unless the file
  // already ends with it (for an even size: its 16-bit words XOR to zero).
  // With no final bytes the words are those of the full blocks, whose XOR is
  // the running checksum, so a file of whole blocks that carries its trailer
  // goes out as it is. A final block of one byte, or an empty file, gets the
  // trailer.
  bool found = false;
  if (n >= 2) {
    block_checksum = static_cast<uint16_t>(buffer[n - 1] << 8 | buffer[n - 2]);
    found = (FrameChecksum(buffer, 1, static_cast<uint16_t>(n - 2)) ^ running) == block_checksum;
  } else if (n == 0 && block_index > 0) {
    found = running == 0;
  }
  if (found) {
    ctx.Report("Checksum found");
  } else {
    if (n % 2 == 1) buffer[n++] = 0;
    running ^= FrameChecksum(buffer, 1, static_cast<uint16_t>(n));
    buffer[n++] = static_cast<uint8_t>(running & 0xFF);
    buffer[n++] = static_cast<uint8_t>(running >> 8);
    ctx.Report("Checksum has been calculated");
  }
  // Every block is read by now: a file written to meanwhile would reach the
  // receiver as a mix of two files whose trailer still verifies.
  if (image.ChangedSinceOpen()) {
    AbandonTransfer(ctx, kFileChanged, UploadOutcome::FileError);
    return;
  }
  ctx.Report("Host -> GPS sent: " + std::to_string(n));
  block_checksum = FrameChecksum(buffer, 1, static_cast<uint16_t>(n));
  SendDataFrame(ctx, buffer, static_cast<uint16_t>(n), BlockAddress(mode, block_index),
                block_checksum);
  const std::string reply = ReadFrameReply(ctx);
  ctx.Report("GPS -> Host: " + reply);
  if (!IsErrorReply(reply)) ctx.Notify(BlockAcknowledged{block_index, size});

  SendEndFrame(ctx);
  ctx.ShowProgress(1);
  ctx.Report("Transmitted:" + std::to_string(uint64_t{block_index} * kBlockSize + n) + " bytes");
  CloseImage(ctx);
  // The bytes all went out; a final frame without a reply is not a plain success.
  state.LastOutcome = IsErrorReply(reply) ? UploadOutcome::NoFinalReply : UploadOutcome::Transmitted;
}
