#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The upload line: 115200 baud at 10 bits a byte.
inline constexpr double kUploadLineBytesPerSecond = 11520;

inline constexpr uint64_t kBlockSize = 1024;
inline constexpr uint64_t kFrameOverhead = 10;  // opener, length word, two address words, checksum, closer
inline constexpr uint64_t kReplyBytes = 6;      // two markers, each followed by two bytes
// A stop-and-wait block of a full frame: the frame and its reply.
inline constexpr uint64_t kBlockLineBytes = kBlockSize + kFrameOverhead + kReplyBytes;
// The checksum trailer the final frame adds to the bench's images, which
// never end with their own (WriteTestImage).
inline constexpr uint64_t kTrailerBytes = 2;

struct UploadSetup {
  std::string simulator;  // the simulator program
  bool paced = false;     // every byte takes its line time (the simulator's --pace)
  std::string image;      // the image file
  // Times the host's turn from each reply to its next write and counts the
  // writes; the port is then watched through one more layer.
  bool time_host_turns = false;
  // The ser2net program: the engine then reaches the simulator's terminal
  // through it, as rfc2217://127.0.0.1:PORT. Empty: the terminal directly.
  std::string ser2net = {};
};

// One whole upload by the engine to the simulator, measured over the
// transfer: from the handshake's last byte (UploadModeEntered, just after
// 0x6A went out) to the reply to the final frame (its BlockAcknowledged).
struct UploadMeasurement {
  std::string failure;  // empty when the upload went through and the receiver verified it
  std::string receiver_summary;
  uint64_t image_size = 0;
  // Image bytes in data frames: the file's, every one acknowledged by the
  // receiver, and the trailer.
  uint64_t bytes_sent = 0;
  uint64_t frames = 0;      // data frames, the final one included
  double transfer_seconds = 0;
  double transfer_cpu_seconds = 0;  // this process's CPU time over the same span
  int64_t transfer_waits = 0;       // and the blocking waits it slept in
  // The host's own time from each reply to its next write, in the span (with
  // time_host_turns): one per frame after the first, and the end frame.
  std::vector<double> host_turn_microseconds;
  // The write calls the engine made to the serial device in the span (with
  // time_host_turns): the data frames' writes, the end frame coming after it.
  uint64_t transfer_writes = 0;
  uint64_t peak_resident_kib = 0;   // peak memory over the whole upload
  bool peak_was_reset = false;      // false: the peak since the process started

  bool Ok() const { return failure.empty(); }
  // Bytes on the line in the measured span when nothing waits: the byte
  // 0x6A, every data frame and every reply.
  uint64_t LineBytes() const;
  // How long those bytes take, one after the other, on the upload line:
  // the stop-and-wait limit.
  double LineSeconds() const { return static_cast<double>(LineBytes()) / kUploadLineBytesPerSecond; }
  // The achieved rate as a share of that limit.
  double LineShare() const { return LineSeconds() / transfer_seconds; }
  // This process's CPU time as a share of the span's wall time.
  double CpuShare() const { return transfer_cpu_seconds / transfer_seconds; }
};

UploadMeasurement MeasureUpload(const UploadSetup& setup);

}  // namespace bench
