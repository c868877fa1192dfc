#include <gtest/gtest.h>

#include "protocol/frames.h"
#include "domain/port_operations.h"
#include "support/test_link.h"

namespace {

// An open port at the upload speed with the standard time-outs.
struct FrameLink : TestLink {
  FrameLink() {
    device.AddPort("COM1");
    state.PortTimeouts = kStandardTimeouts;
    EXPECT_TRUE(OpenPort(ctx, "COM1"));
    ApplyLineSettings(ctx, LineConfig{115200, 8, LineConfig::Parity::None, 1});
  }
  Bytes FrameFor(const Bytes& data, uint32_t address) {
    const size_t before = device.Wire().size();
    SendDataFrame(ctx, data.data(), static_cast<uint16_t>(data.size()), address,
                  FrameChecksum(data.data(), static_cast<uint16_t>(data.size())));
    const Bytes wire = device.Wire();
    return Bytes(wire.begin() + static_cast<long>(before), wire.end());
  }
};

TEST(Frames, PutU32BEStoresMostSignificantFirst) {
  uint8_t dest[4];
  PutU32BE(2500, dest);
  EXPECT_EQ(Bytes(dest, dest + 4), (Bytes{0x00, 0x00, 0x09, 0xC4}));
  PutU32BE(0x01020304, dest);
  EXPECT_EQ(Bytes(dest, dest + 4), (Bytes{0x01, 0x02, 0x03, 0x04}));
}

TEST(Frames, ChecksumIsTheXorOfLittleEndianWords) {
  const uint8_t four[] = {0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(FrameChecksum(four, 4), 0x0602);
  const uint8_t abc[] = {0x61, 0x62, 0x63};
  EXPECT_EQ(FrameChecksum(abc, 3), 0x6261);  // the odd byte is left out
  EXPECT_EQ(FrameChecksum(abc, 1), 0);
  EXPECT_EQ(FrameChecksum(abc, 0), 0);
  const uint8_t size[] = {0x00, 0x00, 0x09, 0xC4};
  EXPECT_EQ(FrameChecksum(size, 4), 0xC409);
}

TEST(Frames, SizeFrameOfA2500ByteImage) {
  FrameLink link;
  EXPECT_EQ(link.FrameFor({0x00, 0x00, 0x09, 0xC4}, 0),
            (Bytes{0x5B, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0xC4, 0x09, 0xC4, 0x5D}));
}

TEST(Frames, AddressWordsEnterTheChecksumByteSwapped) {
  Bytes data(1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint16_t sum = FrameChecksum(data.data(), 1024);

  struct Case {
    uint32_t address;
    Bytes address_bytes;
    uint8_t xor_first, xor_second;
  };
  for (const Case& c : {Case{1, {0, 0, 0, 1}, 0x00, 0x01}, Case{1024, {0, 0, 4, 0}, 0x04, 0x00},
                        Case{65536, {0, 1, 0, 0}, 0x00, 0x01}}) {
    SCOPED_TRACE(c.address);
    FrameLink link;
    const Bytes frame = link.FrameFor(data, c.address);
    ASSERT_EQ(frame.size(), 1034u);
    EXPECT_EQ(frame[0], 0x5B);
    EXPECT_EQ(frame[1], 0x02);
    EXPECT_EQ(frame[2], 0x02);
    EXPECT_EQ(Bytes(frame.begin() + 3, frame.begin() + 7), c.address_bytes);
    EXPECT_EQ(Bytes(frame.begin() + 7, frame.begin() + 1031), data);
    EXPECT_EQ(frame[1031], static_cast<uint8_t>((sum & 0xFF) ^ c.xor_first));
    EXPECT_EQ(frame[1032], static_cast<uint8_t>((sum >> 8) ^ c.xor_second));
    EXPECT_EQ(frame[1033], 0x5D);
    // From the first address byte to the second checksum byte, the pairs XOR to zero.
    uint8_t lanes[2] = {0, 0};
    for (size_t i = 3; i <= 1032; ++i) lanes[(i - 3) % 2] ^= frame[i];
    EXPECT_EQ(lanes[0], 0);
    EXPECT_EQ(lanes[1], 0);
  }
}

TEST(Frames, OddLengthSendsEveryByteButCountsAndSumsOnlyThePairs) {
  FrameLink link;
  const Bytes frame = link.FrameFor({0x10, 0x20, 0x30, 0x40, 0x50}, 0);
  EXPECT_EQ(frame, (Bytes{0x5B, 0x00, 0x04, 0, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50,
                          0x10 ^ 0x30, 0x20 ^ 0x40, 0x5D}));
  // The whole frame in one write.
  EXPECT_EQ(link.device.writes().size(), 1u);
}

TEST(Frames, EndFrameIsOneWriteAndClearsRepairMode) {
  for (bool repair : {true, false}) {
    FrameLink link;
    link.state.RepairMode = repair;
    SendEndFrame(link.ctx);
    EXPECT_EQ(link.device.Wire(), (Bytes{0x5B, 0x00, 0x00, 0x00, 0x00, 0x5D}));
    EXPECT_EQ(link.device.writes().size(), 1u);
    EXPECT_FALSE(link.state.RepairMode);
  }
}

// The end frame is sent once the port has it: a stop returns then, and the
// wait for its bytes to leave belongs to the next rate change or the close.
TEST(Frames, TheEndFrameIsSentOnceThePortHasIt) {
  FrameLink link;
  const uint32_t start = link.clock.TickCount();
  const size_t events_before = link.device.events().size();
  EXPECT_TRUE(SendEndFrame(link.ctx));
  EXPECT_EQ(link.clock.Since(start), 0u);
  EXPECT_EQ(link.device.events().size(), events_before);  // no drain, nothing else
  EXPECT_EQ(link.device.LineTimeLeft(), std::chrono::microseconds(520));  // 6 bytes at 115200
}

// The frame's write returns at once; the first read of its reply waits the
// usual 1500 ms on top of what is left of the frame's line time (1034
// bytes: 89.76 ms at 115200, 90 ms rounded up). A receiver that answers
// within that is heard, one later is not.
struct AllowanceCase {
  const char* name;
  size_t data_bytes;
  uint32_t pause_after_write_ms;  // before the reply read starts
  uint32_t reply_after_ms;        // from the frame's write
  bool heard;
};

void PrintTo(const AllowanceCase& c, std::ostream* os) { *os << c.name; }

class ReplyAllowance : public ::testing::TestWithParam<AllowanceCase> {};

TEST_P(ReplyAllowance, TheFirstReadWaitsForTheFramesLineTimeOnTopOfItsTimeout) {
  const AllowanceCase& c = GetParam();
  FrameLink link;
  const Bytes data(c.data_bytes, 0x11);
  const uint32_t written_at = link.clock.TickCount();
  link.FrameFor(data, 1);
  link.device.SendAfter(c.reply_after_ms, Bytes{0x8E, 0, 1, 0x8E, 0, 2});
  link.clock.Advance(c.pause_after_write_ms);
  const std::string reply = ReadFrameReply(link.ctx);
  EXPECT_EQ(reply, c.heard ? "(8E 0 1 8E 0 2 )" : "Error:    (0 )");
  if (!c.heard) {
    // The time-out ended the wait where it should: not a millisecond later.
    const uint32_t line_ms = static_cast<uint32_t>((c.data_bytes + 10) * 10'000 / 115200 + 1);
    const uint32_t allowance = c.pause_after_write_ms >= line_ms ? 0 : line_ms - c.pause_after_write_ms;
    EXPECT_EQ(link.clock.Since(written_at), c.pause_after_write_ms + 1500 + allowance);
  }
  // Every later read has the upload's own time-outs again.
  EXPECT_EQ(link.device.timeouts(), kStandardTimeouts);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ReplyAllowance,
    ::testing::Values(AllowanceCase{"FullFrameAnsweredWithinTheAllowance", 1024, 0, 1589, true},
                      AllowanceCase{"FullFrameAnsweredAtItsEdge", 1024, 0, 1590, true},
                      AllowanceCase{"FullFrameAnsweredTooLate", 1024, 0, 1591, false},
                      // Only what is left of the line time is added.
                      AllowanceCase{"HalfTheLineTimeGoneBeforeTheRead", 1024, 45, 1590, true},
                      AllowanceCase{"HalfTheLineTimeGoneAnsweredTooLate", 1024, 45, 1591, false},
                      AllowanceCase{"LineTimeOverBeforeTheRead", 1024, 200, 1701, false},
                      // The 14-byte size frame takes 1.2 ms: 2 ms more.
                      AllowanceCase{"ShortFrame", 4, 0, 1502, true},
                      AllowanceCase{"ShortFrameTooLate", 4, 0, 1503, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Frames, AReadWithoutATimeoutIsNotGivenOneByTheAllowance) {
  FrameLink link;
  link.state.PortTimeouts = CommTimeouts{};
  link.device.SetTimeouts(link.state.PortTimeouts);
  link.FrameFor(Bytes(1024, 0x33), 1);
  link.device.SendAfter(5000, Bytes{0x8E, 0, 1, 0x8E, 0, 2});
  EXPECT_EQ(ReadFrameReply(link.ctx), "(8E 0 1 8E 0 2 )");
  EXPECT_EQ(link.device.timeouts(), CommTimeouts{});
}

TEST(Frames, OnlyTheFirstReadOfAReplyGetsTheAllowance) {
  FrameLink link;
  link.FrameFor(Bytes(1024, 0x22), 1);
  // The first pair comes with the frame's end; the second marker 1545 ms
  // after the fixed pair: beyond the usual time-out of a later read, within
  // it had the frame's 90 ms been added again.
  link.device.SendAfter(95, Bytes{0x8E, 0, 1});
  link.device.SendAfter(95 + 1545, Bytes{0x8E, 0, 2});
  EXPECT_EQ(ReadFrameReply(link.ctx), "Error:    (8E 0 1 8E )");
}

struct ReplyCase {
  const char* name;
  Bytes receiver_sends;
  std::string text;
};

// Names the case in test listings.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class FrameReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(FrameReplies, ReplyText) {
  FrameLink link;
  link.device.SendAfter(5, GetParam().receiver_sends);
  EXPECT_EQ(ReadFrameReply(link.ctx), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameReplies,
    ::testing::Values(
        ReplyCase{"Complete", {0x8E, 0x00, 0x01, 0x8E, 0x00, 0x02}, "(8E 0 1 8E 0 2 )"},
        ReplyCase{"NoiseBeforeAndBetween", {0x41, 0x8E, 0x10, 0x20, 0x8E, 0xFF, 0x0A},
                  "(41 8E 10 20 8E FF A )"},
        ReplyCase{"Silent", {}, "Error:    (0 )"},
        ReplyCase{"SilentAfterTheFirstPair", {0x8E, 0x00, 0x01}, "Error:    (8E 0 1 8E )"},
        ReplyCase{"SilentInsideTheFirstPair", {0x8E, 0x07}, "Error:    (8E 7 0 8E )"},
        ReplyCase{"NoiseThenSilenceRepeatsTheLastByte", {0x41, 0x42}, "Error:    (41 42 42 )"},
        ReplyCase{"SilentInsideTheSecondPairCountsAsComplete", {0x8E, 1, 2, 0x8E, 3}, "(8E 1 2 8E 3 0 )"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Frames, AByteAfterTheReplyIsLeftForTheNextRead) {
  FrameLink link;
  link.device.SendAfter(5, Bytes{0x8E, 0, 1, 0x8E, 0, 2, 0x77});
  EXPECT_EQ(ReadFrameReply(link.ctx), "(8E 0 1 8E 0 2 )");
  EXPECT_EQ(link.device.PendingInput(), 1u);
}

TEST(Frames, AnEndlessReplyKeepsTheSearchGoingButItsTextBounded) {
  FrameLink link;
  Bytes chatter(100000, 0x41);
  // Appended one by one: GCC 12 at -O3 takes an insert of a list here for a
  // copy out of bounds.
  for (const uint8_t b : {0x8E, 1, 2, 0x8E, 3, 4}) chatter.push_back(b);
  link.device.SendAfter(0, chatter);
  const std::string text = ReadFrameReply(link.ctx);
  EXPECT_LT(text.size(), 1000u);
  EXPECT_EQ(text.rfind("(41 41 ", 0), 0u);
  EXPECT_NE(text.find("... "), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 18), "41 8E 1 2 8E 3 4 )");
  EXPECT_EQ(text.find("Error"), std::string::npos);
  EXPECT_EQ(link.device.PendingInput(), 0u);
}

}  // namespace

namespace {

TEST(Frames, AReceiverThatTalksWithoutAMarkerIsCutOffAfterThirtySeconds) {
  FrameLink link;
  // A byte every 10 ms for 60 s, never the marker.
  link.device.SendAfter(0, Bytes(6000, 0x01), 10);
  const uint32_t start = link.clock.TickCount();
  const std::string reply = ReadFrameReply(link.ctx);
  EXPECT_EQ(reply.rfind("Error:    (1 1 1 ", 0), 0u) << reply;
  const uint32_t spent = link.clock.Since(start);
  EXPECT_GT(spent, 30000u);
  EXPECT_LT(spent, 30100u);
}

}  // namespace
