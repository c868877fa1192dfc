/*
 * Turns on the receiver's deliberate faults through ReceiverOptions and checks both what is
 * missing from or added to the line and what the receiver still takes in. A test starts a receiver
 * with its options, goes through the handshake step by step or with EnterUploadMode, and where the
 * transfer matters sends frames at 115200. The transfer's report then shows whether the image
 * arrived despite the fault.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "receiver_fixture.h"

namespace {

using gpsupload::sim::TransferReport;

class Faults : public ReceiverFixture {
 protected:
  // The reply has two halves of three bytes, and only the last byte carries the block number:
  // block 2 gives 8E 00 01 8E 00 02.
  static Bytes ReplyTo(std::uint8_t block) { return Bytes{0x8E, 0x00, 0x01, 0x8E, 0x00, block}; }

  // Frames of a 2,500-byte file: two full blocks and a final one of 454 bytes.
  static std::vector<Bytes> FramesOf2500() {
    return wire::FramesFor(wire::WithTrailer(wire::SampleFile(2500)), 1);
  }

  // What the receiver answers to each of the frames, one entry per frame.
  std::vector<Bytes> AnswersTo(const std::vector<Bytes>& frames) {
    std::vector<Bytes> answers;
    // The clock does not move between frames, so an answer counts only if it comes at once; an
    // unanswered frame leaves an empty entry, which keeps index and block number in step.
    for (const Bytes& frame : frames) answers.push_back(Send(frame, kUploadRate));
    return answers;
  }
};

TEST_F(Faults, SilentReceiverSendsNothingAtAll) {
  ReceiverOptions options;
  options.silent = true;
  options.chatter = true;
  Start(options);
  EXPECT_TRUE(Send(kVersionQuery, kNmeaRate).empty());
  // Chatter is on as well, so three seconds would bring six position sentences if silence did not
  // override it.
  EXPECT_TRUE(Advance(Micros{3'000'000}, kNmeaRate).empty());
  EXPECT_TRUE(Send(kDetailCommand, kNmeaRate).empty());
  EXPECT_TRUE(Advance(Micros{3'000'000}, kUploadRate).empty());
  // It still takes a handshake and frames that a host might send blind.
  EXPECT_TRUE(Send(Bytes{0x55, 0x6A}, kUploadRate).empty());
  for (const Bytes& answer : AnswersTo(FramesOf2500())) EXPECT_TRUE(answer.empty());
  // The count shows that the receiver went through the upload command, 0x55 and 0x6A without a
  // word; no end frame was sent, so the transfer is still the current one.
  EXPECT_EQ(receiver().CurrentTransfer().frames, 3u);
}

TEST_F(Faults, NoOkLeavesOutTheAnswerButTakesTheSync) {
  ReceiverOptions options;
  options.no_ok = true;
  Start(options);
  ASSERT_TRUE(Send(kDetailCommand, kNmeaRate).empty());
  ASSERT_EQ(Advance(Micros{0}, kUploadRate), (Bytes{0xAA}));
  EXPECT_TRUE(Send(Bytes{0x55}, kUploadRate).empty());
  // 1.5 seconds have room for ten hellos 150 ms apart, so the silence shows that 0x55 was taken
  // although it was not answered.
  EXPECT_TRUE(Advance(Micros{1'500'000}, kUploadRate).empty()) << "no more hello after 0x55";
  EXPECT_TRUE(Send(Bytes{0x6A}, kUploadRate).empty());
  EXPECT_EQ(Send(FramesOf2500()[0], kUploadRate), ReplyTo(0));
}

// With hello_after at 3, two upload commands leave the receiver in NMEA mode at 4800 and the third
// switches it to 115200. The version queries in between are answered and do not disturb the count.
TEST_F(Faults, HelloAfterTheNthUploadCommand) {
  ReceiverOptions options;
  options.hello_after = 3;
  Start(options);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_TRUE(Send(kDetailCommand, kNmeaRate).empty()) << attempt;
    EXPECT_EQ(receiver().Rate(), kNmeaRate) << attempt;
    // The host listens at 115200 in vain, then sets its NMEA rate back.
    EXPECT_TRUE(Advance(Micros{1'500'000}, kUploadRate).empty()) << attempt;
    EXPECT_FALSE(Send(kVersionQuery, kNmeaRate).empty()) << "still talking NMEA";
  }
  EXPECT_TRUE(Send(kDetailCommand, kNmeaRate).empty());
  EXPECT_EQ(receiver().Rate(), kUploadRate);
  // An advance by zero still fires a timer that is due now, and the first hello is due at the
  // moment of the command.
  EXPECT_EQ(Advance(Micros{0}, kUploadRate), (Bytes{0xAA}));
}

// The host here never sends a frame twice. The report is still verified at the end, so the
// receiver must have stored the very block whose reply it left out or cut short.
TEST_F(Faults, ReplyFaultsLeaveOutOnlyTheirOwnAnswerAndTheImageStillArrivesWhole) {
  struct Case {
    const char* fault;
    void (*set)(ReceiverOptions&);
    std::vector<Bytes> answers;
  };
  const std::vector<Case> cases = {
      {"no reply to block 1", [](ReceiverOptions& o) { o.no_reply_to = 1; },
       {ReplyTo(0), Bytes{}, ReplyTo(2)}},
      {"half reply to block 0", [](ReceiverOptions& o) { o.half_reply_to = 0; },
       {Bytes{0x8E, 0x00, 0x01}, ReplyTo(1), ReplyTo(2)}},
      // Only the frame that is not a full block goes unanswered.
      {"no final reply", [](ReceiverOptions& o) { o.no_final_reply = true; },
       {ReplyTo(0), ReplyTo(1), Bytes{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ReceiverOptions options;
    c.set(options);
    // Start replaces the receiver, so no fault carries over from the case before; the virtual
    // clock runs on.
    Start(options);
    EnterUploadMode();
    EXPECT_EQ(AnswersTo(FramesOf2500()), c.answers);
    // The end frame closes the transfer, which is what puts a report in the list taken below.
    EXPECT_TRUE(Send(wire::kEndFrame, kUploadRate).empty());
    const std::vector<TransferReport> reports = receiver().TakeFinishedTransfers();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].Verified()) << reports[0].Summary();
  }
}

TEST_F(Faults, NoiseComesBeforeEachReplyAndHandshakeByteAndNeverLooksLikeOne) {
  ReceiverOptions options;
  options.noise = true;
  Start(options);
  ASSERT_TRUE(Send(kDetailCommand, kNmeaRate).empty());

  const auto expect_noise_then = [](const Bytes& sent, const Bytes& message, const char* what) {
    // There must be at least one byte more than the message, which also keeps the unsigned
    // subtraction below from wrapping. For a reply of 6 bytes, 7 to 9 bytes pass.
    ASSERT_GT(sent.size(), message.size()) << what;
    const std::size_t noise = sent.size() - message.size();
    EXPECT_LE(noise, 3u) << what;
    EXPECT_TRUE(std::equal(message.begin(), message.end(), sent.begin() + noise)) << what;
    for (std::size_t i = 0; i < noise; ++i) {
      EXPECT_NE(sent[i], 0x8E) << what;
      EXPECT_NE(sent[i], 0xAA) << what;
      EXPECT_NE(sent[i], 0x55) << what;
    }
  };
  for (int hello = 0; hello < 4; ++hello) {
    // The first hello is due at once and each later one an interval on, so every call returns a
    // single hello with its own noise.
    expect_noise_then(Advance(hello == 0 ? Micros{0} : Receiver::kHelloInterval, kUploadRate),
                      Bytes{0xAA}, "hello");
  }
  expect_noise_then(Send(Bytes{0x55}, kUploadRate), Bytes{0x55}, "ok");
  ASSERT_TRUE(Send(Bytes{0x6A}, kUploadRate).empty());
  const std::vector<Bytes> frames = FramesOf2500();
  for (std::uint8_t block = 0; block < frames.size(); ++block) {
    expect_noise_then(Send(frames[block], kUploadRate), ReplyTo(block), "reply");
  }
}

// With hangup_after at 0, block 0 is stored and answered as usual, and the line drops only when
// the next frame comes in. That frame is not counted: the report has 1024 bytes in one frame, and
// it is there although no end frame came.
TEST_F(Faults, HangUpAfterBlockKAnswersItThenDropsTheLineWhenTheHostSendsAgain) {
  ReceiverOptions options;
  options.hangup_after = 0;
  Start(options);
  EnterUploadMode();
  const std::vector<Bytes> frames = FramesOf2500();
  EXPECT_EQ(Send(frames[0], kUploadRate), ReplyTo(0));
  EXPECT_FALSE(receiver().HungUp());
  EXPECT_TRUE(Send(frames[1], kUploadRate).empty());
  EXPECT_TRUE(receiver().HungUp());
  EXPECT_TRUE(receiver().Finished());
  const std::vector<TransferReport> reports = receiver().TakeFinishedTransfers();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Summary(),
            "received 1024 bytes in 1 frames, 0 bad, no end frame, hung up after block 0");
  EXPECT_FALSE(reports[0].Verified());
}

TEST_F(Faults, EraseFloodFillsTheWaitAtTheLineSpeedAndOnly0x77EndsIt) {
  ReceiverOptions options;
  options.legacy = true;
  options.erase_time = std::chrono::milliseconds{100};
  options.erase_flood = true;
  Start(options);
  EnterUploadMode();
  // The size frame carries the file's length with the high byte first: 0x09C4 is 2500. It and the
  // 0x69 after it arrive at the same virtual moment, so the erase wait measured below starts here.
  ASSERT_TRUE(Send(wire::DataFrame(0, Bytes{0x00, 0x00, 0x09, 0xC4}), kUploadRate).empty());
  ASSERT_TRUE(Send(Bytes{0x69}, kUploadRate).empty());

  // 10 bits a byte at 115200 baud: a byte every 86,805 ns, so by each millisecond of the
  // wait as many bytes as its line time holds have gone out, none of them 0x77.
  Bytes flood;
  for (long long ms = 1; ms < 100; ++ms) {
    const Bytes piece = Advance(Micros{1'000}, kUploadRate);
    flood.insert(flood.end(), piece.begin(), piece.end());
    // The total is checked, not each piece, because a millisecond holds no whole number of bytes:
    // 11 after 1 ms, 23 after 2 ms, 1140 after 99 ms.
    ASSERT_EQ(flood.size(), static_cast<std::size_t>(ms * 1'000'000 / 86'805)) << ms << " ms";
  }
  EXPECT_EQ(std::count(flood.begin(), flood.end(), 0x77), 0);
  // 256 values less 0x77 make 255; the 1140 bytes so far are enough to go through all of them.
  EXPECT_EQ(std::set<std::uint8_t>(flood.begin(), flood.end()).size(), 255u)
      << "every other byte value";

  // The last millisecond's bytes, then 0x77 as the erase time is over; then silence.
  const Bytes last = Advance(Micros{1'000}, kUploadRate);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back(), 0x77);
  // The one taken off is the closing 0x77, which is not part of the flood: 1140 bytes and the last
  // 12 make 1152.
  EXPECT_EQ(flood.size() + last.size() - 1, 1152u) << "100 ms of line time";
  EXPECT_TRUE(Advance(Micros{1'000'000}, kUploadRate).empty());

  // The transfer goes on as without the flood, and the flood is no stray byte of it.
  const Bytes image = wire::WithTrailer(wire::SampleFile(2500));
  const std::vector<Bytes> frames = wire::FramesFor(image, 1024);
  for (std::uint8_t block = 0; block < frames.size(); ++block) {
    EXPECT_EQ(Send(frames[block], kUploadRate), ReplyTo(block)) << int{block};
  }
  EXPECT_TRUE(Send(wire::kEndFrame, kUploadRate).empty());
  const std::vector<TransferReport> reports = receiver().TakeFinishedTransfers();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].Verified()) << reports[0].Summary();
}

}  // namespace
