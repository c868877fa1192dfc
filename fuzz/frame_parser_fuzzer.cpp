// The simulator's frame parser, fed whatever a host could write in upload
// mode, at 115200 baud with pauses, with its time-outs run as the simulator
// runs them. Options: bit 0 hands a byte that arrives after a passed
// deadline to the parser before the time-out (as when both fall due in one
// wake-up of the simulator), instead of after it.
//
// What must hold for any stream:
// - a data frame is the bytes on the line: written again from its address
//   and data by the independent frame layout of the tests, it matches the
//   bytes that ended where it was reported, its checksum bytes exactly when
//   it is reported good; it never holds more than 1026 data bytes;
// - an end frame is the six end-frame bytes; a stray byte is the byte fed;
// - the parser never waits more than one quiet second for a frame's rest,
//   and a passed deadline leaves it between frames;
// - after any stream and a quiet line, a good frame and the end frame that
//   follow are read back as exactly that frame and the end.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "frame_parser.h"
#include "sim/wire_bytes.h"
#include "timed_input.h"

namespace {

using gpsupload::sim::FrameEvent;
using gpsupload::sim::FrameParser;
using gpsupload::sim::Micros;
using Kind = FrameEvent::Kind;

constexpr uint32_t kLineRate = 115200;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "frame parser: %s\n", what.c_str());
  std::abort();
}

// Whether `frame` stands on the line ending at fed[last]: every byte, the
// two checksum bytes compared only as `checksum_ok` says.
bool EndsAt(const wire::Bytes& fed, size_t last, const wire::Bytes& frame, bool checksum_ok) {
  if (last + 1 < frame.size()) return false;
  const size_t first = last + 1 - frame.size();
  const size_t checksum = frame.size() - 3;
  bool checksum_same = true;
  for (size_t i = 0; i < frame.size(); ++i) {
    const bool same = fed[first + i] == frame[i];
    if (i == checksum || i == checksum + 1) {
      checksum_same = checksum_same && same;
    } else if (!same) {
      return false;
    }
  }
  return checksum_same == checksum_ok;
}

// Checks the events of one call; `last` is the index of the last byte fed,
// `fed_now` whether that byte was fed by this call.
void CheckEvents(const std::vector<FrameEvent>& events, const wire::Bytes& fed, bool fed_now) {
  for (const FrameEvent& event : events) {
    switch (event.kind) {
      case Kind::kStray:
        if (!fed_now || event.stray_byte != fed.back()) Fail("stray byte that was not just fed");
        break;
      case Kind::kEnd:
        if (fed.size() < wire::kEndFrame.size() || !EndsAt(fed, fed.size() - 1, wire::kEndFrame, true)) {
          Fail("end frame not on the line");
        }
        break;
      case Kind::kData: {
        if (event.data.size() > FrameParser::kMaxDataBytes) Fail("data frame over 1026 bytes");
        const wire::Bytes frame = wire::DataFrame(event.address, event.data);
        const size_t last = fed.size() - 1;
        // A frame decided by the byte after it ended one byte earlier.
        const bool found = EndsAt(fed, last, frame, event.checksum_ok) ||
                           (fed_now && last > 0 && EndsAt(fed, last - 1, frame, event.checksum_ok));
        if (!found) {
          Fail("data frame of " + std::to_string(event.data.size()) + " bytes (checksum " +
               (event.checksum_ok ? "good" : "bad") + ") not on the line where it ended");
        }
        if (event.checksum_ok != event.problem.empty()) Fail("problem text does not match the checksum");
        break;
      }
      case Kind::kMalformed:
        if (event.problem.empty()) Fail("malformed frame without a problem");
        break;
    }
  }
}

// Runs the parser's time-out if its deadline has come by `now`.
void RunDueTimeOut(FrameParser& parser, Micros now, const wire::Bytes& fed) {
  const std::optional<Micros> deadline = parser.Deadline();
  if (!deadline || *deadline > now) return;
  CheckEvents(parser.OnTime(*deadline), fed, false);
  if (parser.Deadline()) Fail("still waiting after its deadline");
}

void CheckDeadline(const FrameParser& parser, Micros last_byte) {
  const std::optional<Micros> deadline = parser.Deadline();
  if (deadline && (*deadline <= last_byte || *deadline > last_byte + FrameParser::kCutShortTime)) {
    Fail("deadline not within a second after the last byte");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TimedInput input = ReadTimedInput(data, size, ByteTimeUs(kLineRate));
  const bool byte_before_time_out = (input.options & 1) != 0;

  FrameParser parser;
  wire::Bytes fed;
  Micros now{0};
  for (const TimedByte& b : input.bytes) {
    now = Micros{static_cast<int64_t>(b.at_us)};
    if (!byte_before_time_out) RunDueTimeOut(parser, now, fed);
    fed.push_back(b.value);
    CheckEvents(parser.Feed(b.value, now), fed, true);
    if (byte_before_time_out) RunDueTimeOut(parser, now, fed);
    CheckDeadline(parser, now);
  }
  if (const auto deadline = parser.Deadline()) {
    now = *deadline;
    RunDueTimeOut(parser, now, fed);
  }

  // A quiet line, then a good frame made of the stream's own bytes and the
  // end frame.
  const wire::Bytes payload = input.Payload();
  const size_t data_size = std::min(payload.size(), FrameParser::kMaxDataBytes);
  const wire::Bytes good_data(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(data_size));
  const uint32_t address = payload.size() >= 4 ? gpsupload::sim::BigEndian32(payload.data()) : 0;
  std::vector<FrameEvent> events;
  now += FrameParser::kCutShortTime;
  for (uint8_t byte : wire::Concat({wire::DataFrame(address, good_data), wire::kEndFrame})) {
    for (FrameEvent& event : parser.Feed(byte, now)) events.push_back(std::move(event));
    now += Micros{ByteTimeUs(kLineRate)};
  }
  if (const auto deadline = parser.Deadline()) {
    for (FrameEvent& event : parser.OnTime(*deadline)) events.push_back(std::move(event));
  }
  if (events.size() != 2 || events[0].kind != Kind::kData || events[1].kind != Kind::kEnd ||
      !events[0].checksum_ok || events[0].address != address || events[0].data != good_data) {
    Fail("a good frame after the stream was not read back (" + std::to_string(events.size()) + " events)");
  }
  return 0;
}
