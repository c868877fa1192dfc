#include "frame_parser.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "word_checksum.h"

namespace gpsupload::sim {
namespace {

constexpr std::uint8_t kOpener = 0x5B;
constexpr std::uint8_t kCloser = 0x5D;
constexpr std::size_t kHeaderSize = 7;     // opener, length word, address
constexpr std::size_t kEndFrameSize = 6;   // 5B 00 00 00 00 5D
constexpr std::size_t kAddressOffset = 3;
constexpr unsigned kMaxLengthWord = FrameParser::kMaxDataBytes / 2 + 2;

constexpr std::uint8_t kEndFrame[kEndFrameSize] = {kOpener, 0x00, 0x00, 0x00, 0x00, kCloser};

unsigned LengthWord(const std::vector<std::uint8_t>& frame) {
  return static_cast<unsigned>(frame[1]) << 8 | frame[2];
}

bool EndsWithEndFrame(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= kEndFrameSize &&
         std::equal(bytes.end() - kEndFrameSize, bytes.end(), std::begin(kEndFrame));
}

}  // namespace

std::vector<FrameEvent> FrameParser::Feed(std::uint8_t byte, Micros now) {
  std::vector<FrameEvent> events;
  FeedInto(byte, now, events);
  return events;
}

void FrameParser::FeedInto(std::uint8_t byte, Micros now, std::vector<FrameEvent>& events) {
  switch (state_) {
    case State::kIdle:
      if (byte == kOpener) {
        frame_.assign(1, byte);
        state_ = State::kCollect;
        deadline_ = now + kCutShortTime;
      } else {
        FrameEvent stray;
        stray.kind = FrameEvent::Kind::kStray;
        stray.stray_byte = byte;
        events.push_back(std::move(stray));
      }
      return;

    case State::kCollect:
      frame_.push_back(byte);
      deadline_ = now + kCutShortTime;
      if (frame_.size() == 3) {
        const unsigned length = LengthWord(frame_);
        if (length == 1 || length > kMaxLengthWord) {
          StartDiscard("length word " + std::to_string(length) + " out of range", now);
          return;
        }
        even_data_size_ = length == 0 ? 0 : 2 * (length - 2);
      }
      if (frame_.size() < 3) return;
      if (LengthWord(frame_) == 0) {
        if (frame_.size() < kEndFrameSize) return;
        if (EndsWithEndFrame(frame_)) {
          FrameEvent end;
          end.kind = FrameEvent::Kind::kEnd;
          events.push_back(std::move(end));
          state_ = State::kIdle;
        } else {
          StartDiscard("length word 0 in a frame that is not the end frame", now);
        }
        return;
      }
      if (frame_.size() == kHeaderSize + even_data_size_ + 3) OnShortReadingComplete(now, events);
      return;

    case State::kDecide: {
      const bool short_has_closer = frame_.back() == kCloser;
      if (byte == kCloser && (odd_checksum_fits_ || !short_has_closer)) {
        frame_.push_back(byte);
        events.push_back(DataEvent(even_data_size_ + 1, odd_checksum_fits_));
        state_ = State::kIdle;
      } else if (short_has_closer) {
        // The short reading stands; this byte already belongs to what follows.
        events.push_back(DataEvent(even_data_size_, even_fits_));
        state_ = State::kIdle;
        FeedInto(byte, now, events);
      } else if (EndFrameBeginsAtTheChecksum(byte)) {
        // The host stopped in the middle of the frame and sent its end
        // frame: the data frame was cut short, and its tail is read afresh.
        const std::size_t data_end = kHeaderSize + even_data_size_;
        FrameEvent broken;
        broken.kind = FrameEvent::Kind::kMalformed;
        broken.problem = "cut short after " + std::to_string(data_end) + " bytes of " +
                         std::to_string(data_end + 3) + " by a new frame";
        events.push_back(std::move(broken));
        std::vector<std::uint8_t> tail(frame_.begin() + static_cast<std::ptrdiff_t>(data_end),
                                       frame_.end());
        tail.push_back(byte);
        state_ = State::kIdle;
        for (const std::uint8_t again : tail) FeedInto(again, now, events);
      } else {
        StartDiscard("no closer after the checksum", now);
      }
      return;
    }

    case State::kDiscard:
      deadline_ = now + kSettleTime;
      return;
  }
}

bool FrameParser::EndFrameBeginsAtTheChecksum(std::uint8_t next) const {
  // The checksum's place and the closer's hold the end frame's opener and
  // its first zeros, and the next byte is another zero.
  const std::size_t data_end = kHeaderSize + even_data_size_;
  return frame_.size() == data_end + 3 && frame_[data_end] == kOpener && frame_[data_end + 1] == 0 &&
         frame_[data_end + 2] == 0 && next == 0;
}

void FrameParser::OnShortReadingComplete(Micros now, std::vector<FrameEvent>& events) {
  // Frame bytes: [0] opener, [1..2] length, [3..6] address, data, two checksum bytes,
  // closer. With n even the pairs from the address to the second checksum byte XOR to
  // zero; with n odd the checksum sits one byte later and the last data byte is in no pair.
  const std::size_t data_end = kHeaderSize + even_data_size_;
  const PairXor covered = XorOfPairs(
      std::span<const std::uint8_t>(frame_).subspan(kAddressOffset, data_end - kAddressOffset));
  const bool even_checksum_fits = covered == PairXor{frame_[data_end], frame_[data_end + 1]};
  odd_checksum_fits_ = covered == PairXor{frame_[data_end + 1], frame_[data_end + 2]};
  even_fits_ = even_checksum_fits && frame_[data_end + 2] == kCloser;

  if (frame_[data_end + 2] == kCloser && !odd_checksum_fits_) {
    // The longer reading cannot verify: the short one stands, good or bad.
    events.push_back(DataEvent(even_data_size_, even_fits_));
    state_ = State::kIdle;
    return;
  }
  // Both readings fit, or the short one has no closer: the next byte decides.
  state_ = State::kDecide;
  deadline_ = now + kSettleTime;
}

FrameEvent FrameParser::DataEvent(std::size_t data_size, bool checksum_ok) const {
  FrameEvent event;
  event.kind = FrameEvent::Kind::kData;
  event.address = BigEndian32(&frame_[kAddressOffset]);
  event.data.assign(frame_.begin() + kHeaderSize,
                    frame_.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + data_size));
  event.checksum_ok = checksum_ok;
  if (!checksum_ok) event.problem = "checksum";
  return event;
}

void FrameParser::StartDiscard(std::string problem, Micros now) {
  state_ = State::kDiscard;
  discard_problem_ = std::move(problem);
  deadline_ = now + kSettleTime;
}

void FrameParser::OnCutShort(std::vector<FrameEvent>& events) {
  FrameEvent broken;
  broken.kind = FrameEvent::Kind::kMalformed;
  broken.problem = "cut short after " + std::to_string(frame_.size()) + " bytes";
  if (frame_.size() >= 3 && LengthWord(frame_) != 0) {
    broken.problem += " of " + std::to_string(kHeaderSize + even_data_size_ + 3);
  }
  events.push_back(std::move(broken));
  if (frame_.size() > kEndFrameSize && EndsWithEndFrame(frame_)) {
    FrameEvent end;
    end.kind = FrameEvent::Kind::kEnd;
    events.push_back(std::move(end));
  }
  state_ = State::kIdle;
}

std::vector<FrameEvent> FrameParser::OnTime(Micros now) {
  std::vector<FrameEvent> events;
  if (state_ == State::kIdle || now < deadline_) return events;
  if (state_ == State::kCollect) {
    OnCutShort(events);
    return events;
  }
  if (state_ == State::kDecide && frame_.back() == kCloser) {
    events.push_back(DataEvent(even_data_size_, even_fits_));
  } else {
    FrameEvent broken;
    broken.kind = FrameEvent::Kind::kMalformed;
    broken.problem = state_ == State::kDecide ? "no closer after the checksum" : discard_problem_;
    events.push_back(std::move(broken));
  }
  state_ = State::kIdle;
  return events;
}

std::optional<Micros> FrameParser::Deadline() const {
  if (state_ == State::kIdle) return std::nullopt;
  return deadline_;
}

void FrameParser::Reset() {
  state_ = State::kIdle;
  frame_.clear();
  discard_problem_.clear();
}

}  // namespace gpsupload::sim
