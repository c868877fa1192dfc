#include "frame_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire_bytes.h"

namespace {

using gpsupload::sim::FrameEvent;
using gpsupload::sim::FrameParser;
using gpsupload::sim::Micros;
using Kind = FrameEvent::Kind;

std::vector<FrameEvent> FeedAll(FrameParser& parser, const wire::Bytes& bytes) {
  std::vector<FrameEvent> events;
  for (std::uint8_t byte : bytes) {
    for (FrameEvent& event : parser.Feed(byte, Micros{0})) events.push_back(std::move(event));
  }
  return events;
}

TEST(FrameParser, SeparatesStrayBytesFramesAndTheEndFrame) {
  FrameParser parser;
  const wire::Bytes data{0x01, 0x02, 0x03, 0x04};
  const auto events = FeedAll(parser, wire::Concat({{0x41}, wire::DataFrame(0x00010400, data),
                                                    {0x69}, wire::kEndFrame}));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, Kind::kStray);
  EXPECT_EQ(events[0].stray_byte, 0x41);
  EXPECT_EQ(events[1].kind, Kind::kData);
  EXPECT_EQ(events[1].address, 0x00010400u);
  EXPECT_EQ(events[1].data, data);
  EXPECT_TRUE(events[1].checksum_ok);
  EXPECT_EQ(events[2].kind, Kind::kStray);
  EXPECT_EQ(events[2].stray_byte, 0x69);
  EXPECT_EQ(events[3].kind, Kind::kEnd);
  EXPECT_FALSE(parser.Deadline().has_value());
}

TEST(FrameParser, AnEndFrameWhereTheChecksumShouldBeEndsTheTransfer) {
  // The host was stopped after a frame's data, before its checksum, and
  // sent the end frame at once.
  const wire::Bytes data{0x01, 0x02, 0x03, 0x04};
  wire::Bytes frame = wire::DataFrame(0x00000002, data);
  frame.resize(frame.size() - 3);  // no checksum, no closer
  FrameParser parser;
  const auto events = FeedAll(parser, wire::Concat({frame, wire::kEndFrame}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::kMalformed);
  EXPECT_EQ(events[0].problem, "cut short after 11 bytes of 14 by a new frame");
  EXPECT_EQ(events[1].kind, Kind::kEnd);
  EXPECT_FALSE(parser.Deadline().has_value());
}

TEST(FrameParser, AddressBytesGoIntoTheChecksumSwapped) {
  // The same data at addresses 1024 and 65536: the address's low byte pairs with the
  // second checksum lane, its third byte with the first lane.
  const wire::Bytes data(1024, 0x00);
  for (std::uint32_t address : {1024u, 65536u}) {
    wire::Bytes frame = wire::DataFrame(address, data);
    FrameParser parser;
    auto events = FeedAll(parser, frame);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].checksum_ok) << address;
    // A checksum computed without the address fails.
    frame[frame.size() - 3] = 0x00;
    frame[frame.size() - 2] = 0x00;
    FrameParser strict;
    events = FeedAll(strict, frame);
    ASSERT_EQ(events.size(), 1u) << address;
    EXPECT_FALSE(events[0].checksum_ok) << address;
  }
}

TEST(FrameParser, ShortReadingStandsWhenTheNextByteIsNoCloser) {
  // Both readings of this frame fit; the end frame that follows decides for the short one.
  FrameParser parser;
  const wire::Bytes ambiguous{0x5B, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x5D, 0x5D, 0x5D, 0x5D, 0x5D};
  const auto events = FeedAll(parser, wire::Concat({ambiguous, wire::kEndFrame}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::kData);
  EXPECT_EQ(events[0].data, (wire::Bytes{0x5D, 0x5D}));
  EXPECT_TRUE(events[0].checksum_ok);
  EXPECT_EQ(events[1].kind, Kind::kEnd);
}

TEST(FrameParser, LargestFrameIs1026DataBytes) {
  FrameParser parser;
  const auto events = FeedAll(parser, wire::DataFrame(3, wire::SampleFile(1026)));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data.size(), 1026u);
  EXPECT_TRUE(events[0].checksum_ok);

  FrameParser too_long;
  EXPECT_TRUE(FeedAll(too_long, wire::DataFrame(3, wire::SampleFile(1028))).empty());
  ASSERT_TRUE(too_long.Deadline().has_value());
  const auto broken = too_long.OnTime(*too_long.Deadline());
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].kind, Kind::kMalformed);
  EXPECT_EQ(broken[0].problem, "length word 516 out of range");
}

TEST(FrameParser, AFrameThatStopsComingIsCutShortAfterASecondOfQuiet) {
  const wire::Bytes frame = wire::DataFrame(0, wire::SampleFile(1024));
  const wire::Bytes part(frame.begin(), frame.begin() + 641);
  struct Case {
    wire::Bytes bytes;
    std::vector<Kind> kinds;
    std::string problem;
  };
  const std::vector<Case> cases = {
      // Bytes lost on the line: the rest never comes.
      {part, {Kind::kMalformed}, "cut short after 641 bytes of 1034"},
      // A host that gave up midway and closed the transfer at once.
      {wire::Concat({part, wire::kEndFrame}), {Kind::kMalformed, Kind::kEnd},
       "cut short after 647 bytes of 1034"},
      // Not even the length word came.
      {wire::Bytes{0x5B, 0x00}, {Kind::kMalformed}, "cut short after 2 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    FrameParser parser;
    EXPECT_TRUE(FeedAll(parser, c.bytes).empty());
    ASSERT_EQ(parser.Deadline(), FrameParser::kCutShortTime);
    EXPECT_TRUE(parser.OnTime(FrameParser::kCutShortTime - Micros{1}).empty());
    const auto events = parser.OnTime(FrameParser::kCutShortTime);
    std::vector<Kind> kinds;
    for (const FrameEvent& event : events) kinds.push_back(event.kind);
    EXPECT_EQ(kinds, c.kinds);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].problem, c.problem);
    EXPECT_FALSE(parser.Deadline().has_value());
  }
}

TEST(FrameParser, BytesThatKeepComingKeepAFrameOpen) {
  // A slow host: each byte of the frame comes just inside the quiet time of the last.
  const wire::Bytes frame = wire::DataFrame(7, wire::SampleFile(20));
  FrameParser parser;
  Micros now{0};
  std::vector<FrameEvent> events;
  for (std::uint8_t byte : frame) {
    for (FrameEvent& event : parser.OnTime(now)) events.push_back(std::move(event));
    for (FrameEvent& event : parser.Feed(byte, now)) events.push_back(std::move(event));
    now += FrameParser::kCutShortTime - Micros{1};
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::kData);
  EXPECT_TRUE(events[0].checksum_ok);
}

}  // namespace
