#include "protocol/transfer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "domain/image_file.h"
#include "domain/port_operations.h"
#include "domain/upload_context.h"
#include "protocol/frames.h"

namespace {

constexpr uint16_t kBlockSize = 1024;
constexpr uint8_t kEraseRequest = 0x69;  // 'i'
constexpr uint8_t kEraseDone = 0x77;     // 'w'
constexpr const char* kFileChanged = "Image file changed during the upload";

// Erasing takes a receiver seconds, a minute at most; a wait that has
// gone on this long will not end by itself.
constexpr uint32_t kEraseLimitMs = 5 * 60 * 1000;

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

// The end by error: the receiver did not answer a full block (or the
// port went away); no further block goes out.
void EndOnError(UploadContext& ctx) {
  ctx.Report("Error was detected, terminated..");
  ctx.state.RepairMode = false;
  SendEndFrame(ctx);
  CloseImage(ctx);
  ctx.state.LastOutcome = UploadOutcome::ErrorReply;
}

// The size frame, the erase request and the wait for the receiver's "done".
// False when the wait gave up.
bool EraseWait(UploadContext& ctx, uint64_t size) {
  uint8_t size_bytes[4];
  PutU32BE(static_cast<uint32_t>(size), size_bytes);
  SendDataFrame(ctx, size_bytes, 4, 0, FrameChecksum(size_bytes, 4));
  WritePortByte(ctx, kEraseRequest);
  ctx.LogLine(" ");
  uint8_t byte = 0;
  const uint32_t start = TickCount(ctx);
  // Every read is a step, whatever it brought; the receiver decides how
  // long erasing takes, up to the limit.
  for (uint64_t step = 1;; ++step) {
    ReadPortByte(ctx, byte);
    const std::string text = EraseStepText(step);
    ctx.ReplaceLogLine(text);
    ctx.ShowStatus(text);
    ctx.Notify(EraseStep{step});
    if (byte == kEraseDone) {
      // The "done" answers the erase request.
      NotePortAnswer(ctx);
      return true;
    }
    if (uint32_t(TickCount(ctx) - start) >= kEraseLimitMs) return false;
  }
}

// Where the full blocks left the transfer: the next block's index, the XOR
// of the full blocks' checksums, and the final block's bytes in the block
// buffer.
struct TransferProgress {
  uint32_t block_index = 0;
  uint16_t running = 0;
  size_t final_bytes = 0;
};

// The erase wait (legacy form) and every full block with its reply. True
// when the final block is in the block buffer; false when the transfer has
// ended (Escape, an error reply, the file).
bool SendFullBlocks(UploadContext& ctx, const std::string& file_name, UploadMode mode,
                    uint64_t size, TransferProgress& progress) {
  ImageFile& image = ctx.state.ImageStream;
  uint8_t* const buffer = ctx.state.BlockBuffer.data();
  if (mode == umLegacyPrimary && !EraseWait(ctx, size)) {
    AbandonTransfer(ctx, "Erasing did not end within " + std::to_string(kEraseLimitMs / 60000) +
                             " minutes, terminated..",
                    UploadOutcome::ErrorReply);
    return false;
  }

  // The file is sent as it was when it was opened: a read brings the bytes
  // that the size taken then still promises, and a read that brings fewer
  // (a read error, or the file cut short meanwhile) must not pass for the
  // end of the file, or the receiver would take a shorter map whose trailer
  // still verifies.
  for (;;) {
    const uint32_t block_index = progress.block_index;
    const uint64_t remaining = size - uint64_t{block_index} * kBlockSize;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(remaining, kBlockSize));
    const size_t n = image.Read(buffer, wanted);
    if (n != wanted) {
      AbandonTransfer(ctx,
                      image.ChangedSinceOpen() ? kFileChanged : "Cannot read file " + file_name,
                      UploadOutcome::FileError);
      return false;
    }
    if (n != kBlockSize) {
      progress.final_bytes = n;
      return true;
    }

    const uint16_t block_checksum = FrameChecksum(buffer, kBlockSize);
    progress.running ^= block_checksum;
    if (ctx.EscapePressed()) {
      AbandonTransfer(ctx, "Transfer teminated by user", UploadOutcome::Terminated);
      return false;
    }
    ctx.ShowStatus("Host -> GPS sent: 1024x" + std::to_string(block_index));
    SendDataFrame(ctx, buffer, kBlockSize, BlockAddress(mode, block_index), block_checksum);
    const std::string reply = ReadFrameReply(ctx);
    ctx.LogLine("GPS -> Host: " + reply);
    ctx.ShowProgress(ProgressPercent(block_index, size));
    if (!IsErrorReply(reply)) {
      ctx.Notify(BlockAcknowledged{block_index, uint64_t{block_index + 1} * kBlockSize});
    }
    ctx.Notify(BlockReplied{block_index});
    ++progress.block_index;
    if (IsErrorReply(reply)) {
      EndOnError(ctx);
      return false;
    }
  }
}

// The final block: it carries the file's checksum trailer unless the file
// already ends with it (for an even size: its 16-bit words XOR to zero).
// With no final bytes the words are those of the full blocks, whose XOR is
// the running checksum, so a file of whole blocks that carries its trailer
// goes out as it is. A final block of one byte, or an empty file, gets the
// trailer.
void SendFinalBlock(UploadContext& ctx, UploadMode mode, uint64_t size,
                    const TransferProgress& progress) {
  uint8_t* const buffer = ctx.state.BlockBuffer.data();
  const uint32_t block_index = progress.block_index;
  uint16_t running = progress.running;
  size_t n = progress.final_bytes;
  bool found = false;
  if (n >= 2) {
    const uint16_t trailer = static_cast<uint16_t>(buffer[n - 1] << 8 | buffer[n - 2]);
    found = (FrameChecksum(buffer, static_cast<uint16_t>(n - 2)) ^ running) == trailer;
  } else if (n == 0 && block_index > 0) {
    found = running == 0;
  }
  if (found) {
    ctx.Report("Checksum found");
  } else {
    if (n % 2 == 1) buffer[n++] = 0;
    running ^= FrameChecksum(buffer, static_cast<uint16_t>(n));
    buffer[n++] = static_cast<uint8_t>(running & 0xFF);
    buffer[n++] = static_cast<uint8_t>(running >> 8);
    ctx.Report("Checksum has been calculated");
  }
  // Every block is read by now: a file rewritten meanwhile would reach the
  // receiver as a mix of two files whose trailer still verifies. Judged by
  // the bytes read against those the open read, not by the file's times.
  if (!ctx.state.ImageStream.ReadAsOpened()) {
    AbandonTransfer(ctx, kFileChanged, UploadOutcome::FileError);
    return;
  }
  ctx.Report("Host -> GPS sent: " + std::to_string(n));
  try {
    SendDataFrame(ctx, buffer, static_cast<uint16_t>(n), BlockAddress(mode, block_index),
                  FrameChecksum(buffer, static_cast<uint16_t>(n)));
  } catch (const LineBroken& fault) {
    // The final frame never reached the line: the map is not complete.
    ReportPortLost(ctx, fault);
    EndOnError(ctx);
    return;
  }
  std::string reply;
  std::optional<LineBroken> lost;
  try {
    reply = ReadFrameReply(ctx);
  } catch (const LineBroken& fault) {
    // As a final frame that got no reply: the bytes all went out.
    lost = fault;
  }
  // The receiver has said what it had to say: a stop from here on would only
  // turn the run's own end into "terminated" and send a second end frame.
  ctx.ClaimRunEnd();
  bool answered = false;
  if (lost) {
    ReportPortLost(ctx, *lost);
  } else {
    ctx.Report("GPS -> Host: " + reply);
    answered = !IsErrorReply(reply);
  }
  if (answered) ctx.Notify(BlockAcknowledged{block_index, size});

  SendEndFrame(ctx);
  ctx.ShowProgress(1);
  ctx.Report("Transmitted:" + std::to_string(uint64_t{block_index} * kBlockSize + n) + " bytes");
  CloseImage(ctx);
  // The bytes all went out; a final frame without a reply is not a plain success.
  ctx.state.LastOutcome = answered ? UploadOutcome::Transmitted : UploadOutcome::NoFinalReply;
}

}  // namespace

void SendImage(UploadContext& ctx, const std::string& file_name, UploadMode mode) {
  ImageFile& image = ctx.state.ImageStream;
  // The receiver is in upload mode by now: whatever ends the transfer here
  // still gives it the end frame, or it stays there and the next search
  // finds nothing.
  // A run of several uploads has opened its image once for all of them.
  const bool opened = ctx.state.RunImage ? image.Open(*ctx.state.RunImage) : image.Open(file_name);
  if (!opened) {
    AbandonTransfer(ctx, "Cannot open file " + file_name, UploadOutcome::FileError);
    return;
  }
  // A run's image, opened once for every receiver, whose bytes changed
  // since: another receiver may have had it as it was.
  if (ctx.state.RunImage && image.ChangedSinceOpen()) {
    AbandonTransfer(ctx, kFileChanged, UploadOutcome::FileError);
    return;
  }
  const uint64_t size = image.Size();
  // Checked again on the file as opened: emptied since the front end's
  // check, it would go out as a bare trailer and replace the receiver's map
  // with nothing.
  if (const std::string problem = ImageSizeProblem(file_name, size); !problem.empty()) {
    AbandonTransfer(ctx, problem, UploadOutcome::FileError);
    return;
  }
  ctx.Notify(TransferStarted{size, mode});

  TransferProgress progress;
  try {
    if (!SendFullBlocks(ctx, file_name, mode, size, progress)) return;
  } catch (const LineBroken& fault) {
    ReportPortLost(ctx, fault);
    EndOnError(ctx);
    return;
  }
  SendFinalBlock(ctx, mode, size, progress);
}
