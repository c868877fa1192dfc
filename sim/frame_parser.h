#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gpsupload::sim {

using Micros = std::chrono::microseconds;

// A frame's 32-bit fields (the address, the size of the size frame) go most
// significant byte first.
inline std::uint32_t BigEndian32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// What the frame parser found on the line in upload mode.
struct FrameEvent {
  enum class Kind {
    kData,       // a data frame with its closer; checksum_ok tells whether it verified
    kEnd,        // the end-of-transfer frame 5B 00 00 00 00 5D
    kMalformed,  // an opener whose frame could not be delimited; `problem` says why
    kStray,      // a byte outside any frame
  };

  Kind kind = Kind::kStray;
  std::uint32_t address = 0;
  std::vector<std::uint8_t> data;
  bool checksum_ok = false;
  std::string problem;
  std::uint8_t stray_byte = 0;
};

// Cuts the upload-mode byte stream into frames. The length word gives the data size
// only to the pair (n div 2), so a frame may end at either of two positions: the parser
// takes the one that holds the closer and whose checksum verifies. When both readings
// fit, it needs the byte after the first candidate closer (the host sends nothing after
// a frame until it has the reply, so that byte is the closer of the longer reading or
// absent); if it does not come within kSettleTime the shorter reading stands.
//
// A frame that stops coming before its closer (bytes lost on the line, a host that gave
// up midway or unplugged) is reported cut short after kCutShortTime of quiet; an end
// frame that the host wrote right after giving up is found at its tail.
class FrameParser {
 public:
  static constexpr Micros kSettleTime{100'000};
  // Well above any pause between the pieces of one frame, and below the host's 1.5 s
  // wait for a reply, so a frame that lost bytes is still answered in time.
  static constexpr Micros kCutShortTime{1'000'000};
  static constexpr std::size_t kMaxDataBytes = 1026;

  std::vector<FrameEvent> Feed(std::uint8_t byte, Micros now);
  std::vector<FrameEvent> OnTime(Micros now);
  std::optional<Micros> Deadline() const;
  void Reset();

 private:
  enum class State {
    kIdle,     // between frames
    kCollect,  // inside a frame, before its first candidate closer; cut short on quiet
    kDecide,   // both or neither reading fits yet: waiting for one more byte
    kDiscard,  // a broken frame: dropping bytes until the line is quiet
  };

  void FeedInto(std::uint8_t byte, Micros now, std::vector<FrameEvent>& events);
  // Whether the bytes where the checksum should be, with `next`, begin an
  // end frame.
  bool EndFrameBeginsAtTheChecksum(std::uint8_t next) const;
  void OnShortReadingComplete(Micros now, std::vector<FrameEvent>& events);
  FrameEvent DataEvent(std::size_t data_size, bool checksum_ok) const;
  void StartDiscard(std::string problem, Micros now);
  void OnCutShort(std::vector<FrameEvent>& events);

  State state_ = State::kIdle;
  std::vector<std::uint8_t> frame_;  // from the opener on
  std::size_t even_data_size_ = 0;   // 2 * (length word - 2)
  bool even_fits_ = false;           // closer and checksum right for even_data_size_
  bool odd_checksum_fits_ = false;   // checksum right for even_data_size_ + 1
  std::string discard_problem_;
  Micros deadline_{0};
};

}  // namespace gpsupload::sim
