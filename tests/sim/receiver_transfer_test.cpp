/*
 * Plays a host's side of an upload against the simulated receiver in virtual time and checks what
 * comes back. A test starts a receiver, takes it into upload mode, sends frames at the upload rate
 * and compares the bytes returned by Send or Advance with the expected reply. Some replies come at
 * once from Send, others from Advance when a wait runs out, so several tests stop one microsecond
 * short of a limit before crossing it. A reply does not mean good data: without nak_bad, damaged
 * data frames are answered too, and the fault shows in the transfer's report.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frame_parser.h"
#include "receiver_fixture.h"

namespace {

using gpsupload::sim::FrameParser;
using gpsupload::sim::TransferReport;

// Adds the upload-specific helpers to the fixture. Calling Start again within one test begins
// afresh, with block numbers and bad-frame counts back at zero, which the table-driven tests rely
// on.
class Transfer : public ReceiverFixture {
 protected:
  // The last byte numbers the data frames from 0 in order of arrival. It does not echo the frame's
  // address: a second frame addressed 1024 or 2048 is still answered as block 1.
  static Bytes ReplyTo(std::uint8_t block) { return Bytes{0x8E, 0x00, 0x01, 0x8E, 0x00, block}; }

  // The size frame of a 2,500-byte file, as it goes on the wire.
  static Bytes SizeFrameOf2500() {
    // Opener 5B, length word, four address bytes, data, two checksum bytes, closer 5D. The length
    // word counts byte pairs of address and data: 2 + 4/2 = 4. The size is 0x09C4 = 2500, and the
    // checksum is the XOR of the data pairs, 00 00 and 09 C4, so it repeats the low half.
    return Bytes{0x5B, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0xC4, 0x09, 0xC4, 0x5D};
  }

  // A receiver of the legacy form, through the handshake and waiting for the size frame.
  void StartLegacy(std::chrono::milliseconds erase_time) {
    ReceiverOptions options;
    options.legacy = true;
    options.erase_time = erase_time;
    Start(options);
    EnterUploadMode();
  }

  TransferReport OnlyFinishedTransfer() {
    // Taking the reports also removes them from the receiver; otherwise the second upload of the
    // keep-running test would find two here.
    std::vector<TransferReport> reports = receiver().TakeFinishedTransfers();
    EXPECT_EQ(reports.size(), 1u);
    // EXPECT does not stop the function, so an empty list has to be caught before front(). The
    // blank report then lets the caller's own checks fail normally.
    return reports.empty() ? TransferReport{} : reports.front();
  }
};

TEST_F(Transfer, StandardUploadOfAFileWithoutTrailer) {
  Start();
  EnterUploadMode();
  const Bytes image = wire::WithTrailer(wire::SampleFile(2500));
  // With step 1 the addresses are block numbers 0, 1, 2. The legacy form passes 1024 and gets byte
  // offsets 0, 1024, 2048.
  const std::vector<Bytes> frames = wire::FramesFor(image, 1);
  ASSERT_EQ(frames.size(), 3u);
  // 2,500 bytes and the 2-byte trailer make 2,502, cut into 1,024 + 1,024 + 454. Each frame adds
  // 10 bytes around its data, hence 464.
  ASSERT_EQ(frames[2].size(), 464u) << "454 data bytes";
  for (std::uint8_t block = 0; block < 3; ++block) {
    EXPECT_EQ(Send(frames[block], kUploadRate), ReplyTo(block)) << int{block};
  }
  EXPECT_TRUE(Send(wire::kEndFrame, kUploadRate).empty());
  EXPECT_TRUE(receiver().Finished());

  const TransferReport report = OnlyFinishedTransfer();
  EXPECT_EQ(report.image, image);
  EXPECT_EQ(report.Summary(), "received 2502 bytes in 3 frames, 0 bad, checksum OK");
  EXPECT_TRUE(report.Verified());
}

TEST_F(Transfer, FrameSplitAnywhereIsStillOneFrame) {
  Start();
  EnterUploadMode();
  const Bytes frame = wire::DataFrame(0, wire::SampleFile(1024));
  // Stops before the closer, so the first 1,033 of the 1,034 bytes must each bring no reply.
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    ASSERT_TRUE(Send(Bytes{frame[i]}, kUploadRate).empty()) << i;
  }
  EXPECT_EQ(Send(Bytes{frame.back()}, kUploadRate), ReplyTo(0));
}

TEST_F(Transfer, LegacyUploadWithSizeFrameEraseAndByteOffsets) {
  StartLegacy(std::chrono::milliseconds{3000});
  // No reply to the size frame.
  EXPECT_TRUE(Send(SizeFrameOf2500(), kUploadRate).empty());
  // 69 starts the erase, and 77 reports its end exactly erase_time later. Data frames follow only
  // after that.
  EXPECT_TRUE(Send(Bytes{0x69}, kUploadRate).empty());
  EXPECT_TRUE(Advance(Micros{2'999'999}, kUploadRate).empty());
  EXPECT_EQ(Advance(Micros{1}, kUploadRate), (Bytes{0x77}));

  const Bytes image = wire::WithTrailer(wire::SampleFile(2500));
  const std::vector<Bytes> frames = wire::FramesFor(image, 1024);
  for (std::uint8_t block = 0; block < frames.size(); ++block) {
    EXPECT_EQ(Send(frames[block], kUploadRate), ReplyTo(block)) << int{block};
  }
  EXPECT_TRUE(Send(wire::kEndFrame, kUploadRate).empty());
  const TransferReport report = OnlyFinishedTransfer();
  // The announced size is that of the file without its trailer: 2,500 here against an image of
  // 2,502 bytes, which still verifies.
  EXPECT_EQ(report.announced_size, 2500u);
  EXPECT_EQ(report.image, image);
  EXPECT_TRUE(report.Verified()) << report.Summary();
}

TEST_F(Transfer, LegacyImageOfAnotherSizeThanAnnouncedFails) {
  StartLegacy(std::chrono::milliseconds{3000});
  // Announces 0x0400 = 1024. The size frame takes no block number, so the first data frame below
  // is still block 0 and the summary counts one frame.
  EXPECT_TRUE(Send(wire::DataFrame(0, Bytes{0x00, 0x00, 0x04, 0x00}), kUploadRate).empty());
  EXPECT_TRUE(Send(Bytes{0x69}, kUploadRate).empty());
  EXPECT_EQ(Advance(Micros{3'000'000}, kUploadRate), (Bytes{0x77}));
  const Bytes image = wire::WithTrailer(wire::SampleFile(1000));  // 1,024 announced
  EXPECT_EQ(Send(wire::DataFrame(0, image), kUploadRate), ReplyTo(0));
  EXPECT_TRUE(Send(wire::kEndFrame, kUploadRate).empty());
  const TransferReport report = OnlyFinishedTransfer();
  // The image is intact in itself; only the comparison with the announced size fails. Verified()
  // therefore needs more than a good checksum.
  EXPECT_TRUE(report.ChecksumOk());
  EXPECT_FALSE(report.Verified());
  EXPECT_EQ(report.Summary(),
            "received 1002 bytes in 1 frames, 0 bad, checksum OK, size frame announced 1024 bytes");
}

TEST_F(Transfer, AFrameCutShortIsAnsweredAsBadAndAnEndFrameAfterItStillEndsTheTransfer) {
  Start();
  EnterUploadMode();
  const Bytes frame = wire::DataFrame(0, wire::SampleFile(1024));
  // The host stopped midway through the frame and wrote the end frame at once.
  EXPECT_TRUE(Send(wire::Concat({Bytes(frame.begin(), frame.begin() + 500), wire::kEndFrame}),
                   kUploadRate)
                  .empty());
  EXPECT_TRUE(Advance(FrameParser::kCutShortTime - Micros{1}, kUploadRate).empty());
  EXPECT_EQ(Advance(Micros{1}, kUploadRate), ReplyTo(0));
  EXPECT_TRUE(receiver().Finished());
  const TransferReport report = OnlyFinishedTransfer();
  EXPECT_EQ(report.bad_frames, 1u);
  EXPECT_FALSE(report.Verified());
}

TEST_F(Transfer, ADamagedSizeFrameIsNotAnsweredAndTheEraseStillStarts) {
  StartLegacy(std::chrono::milliseconds{300});
  Bytes size_frame = SizeFrameOf2500();
  size_frame.back() = 0x00;  // its closer damaged
  EXPECT_TRUE(Send(size_frame, kUploadRate).empty());
  // The quiet time has to pass before 69 is sent. The broken frame is still open at offset 14,
  // where a 5-byte reading would have its closer, so an earlier 69 could be taken as part of it.
  EXPECT_TRUE(Advance(FrameParser::kSettleTime, kUploadRate).empty());
  EXPECT_TRUE(Send(Bytes{0x69}, kUploadRate).empty());
  EXPECT_EQ(Advance(Micros{300'000}, kUploadRate), (Bytes{0x77}));
  EXPECT_EQ(receiver().CurrentTransfer().bad_frames, 1u);
  // The bytes of a damaged frame count as one bad frame and not as stray bytes as well.
  EXPECT_EQ(receiver().CurrentTransfer().stray_bytes, 0u);
}

TEST_F(Transfer, AddressesOutOfSequenceAreBadFrames) {
  struct Case {
    bool legacy;
    std::uint32_t second_address;
  };
  // The right second address would be 1 in the standard form and 1024 in the legacy form. Each
  // form is tried with the other's value and with one that skips a block.
  for (const Case& c : {Case{false, 2}, Case{false, 1024}, Case{true, 1}, Case{true, 2048}}) {
    ReceiverOptions options;
    options.legacy = c.legacy;
    options.erase_time = std::chrono::milliseconds{0};
    Start(options);
    EnterUploadMode();
    if (c.legacy) {
      // 0x0802 = 2050, the 2,048 file bytes plus the trailer.
      Send(wire::DataFrame(0, Bytes{0x00, 0x00, 0x08, 0x02}), kUploadRate);
      Send(Bytes{0x69}, kUploadRate);
      // Even an erase time of zero ends on a clock step, so Advance(0) is needed to collect the
      // 77.
      ASSERT_EQ(Advance(Micros{0}, kUploadRate), (Bytes{0x77}));
    }
    const Bytes image = wire::WithTrailer(wire::SampleFile(2048));
    Send(wire::DataFrame(0, Bytes(image.begin(), image.begin() + 1024)), kUploadRate);
    // Still answered: the host goes on, and the fault shows in the summary.
    EXPECT_EQ(Send(wire::DataFrame(c.second_address, Bytes(image.begin() + 1024, image.end() - 2)),
                   kUploadRate),
              ReplyTo(1));
    EXPECT_EQ(receiver().CurrentTransfer().bad_frames, 1u) << c.legacy << " " << c.second_address;
  }
}

TEST_F(Transfer, ChecksumErrorIsDetectedAndStillAnswered) {
  Start();
  EnterUploadMode();
  Bytes frame = wire::DataFrame(0, wire::WithTrailer(wire::SampleFile(100)));
  // Offset 50 lies in the data, which starts at offset 7. The flipped bit spoils the frame's
  // checksum and the image's trailer check alike, yet the 102 bytes are still kept.
  frame[50] ^= 0x04;
  EXPECT_EQ(Send(frame, kUploadRate), ReplyTo(0));
  EXPECT_TRUE(Send(wire::kEndFrame, kUploadRate).empty());
  const TransferReport report = OnlyFinishedTransfer();
  EXPECT_EQ(report.bad_frames, 1u);
  EXPECT_EQ(report.Summary(), "received 102 bytes in 1 frames, 1 bad, checksum BAD");
  EXPECT_FALSE(report.Verified());
}

TEST_F(Transfer, WithNakBadABadFrameGetsNoReply) {
  ReceiverOptions options;
  options.nak_bad = true;
  Start(options);
  EnterUploadMode();
  Bytes frame = wire::DataFrame(0, wire::SampleFile(1024));
  frame[frame.size() - 2] ^= 0x01;  // checksum byte
  EXPECT_TRUE(Send(frame, kUploadRate).empty());
  // The unanswered frame still used up block 0, so this one is block 1.
  EXPECT_EQ(Send(wire::DataFrame(1, wire::SampleFile(1024)), kUploadRate), ReplyTo(1));
}

TEST_F(Transfer, OddLengthFinalFrameEndsOneByteLater) {
  Start();
  EnterUploadMode();
  // A 5-byte file that already ends with its trailer: pairs (10 20), then 30 in no pair,
  // then the trailer 10 20. Length word 4, like a 4-byte frame; the closer is at 14.
  const Bytes frame{0x5B, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x10,
                    0x20, 0x30, 0x10, 0x20, 0x20, 0x30, 0x5D};
  EXPECT_EQ(frame, wire::DataFrame(0, Bytes{0x10, 0x20, 0x30, 0x10, 0x20}));
  // The 4-byte reading would need its closer at offset 13, where 30 stands. Only the 5-byte
  // reading fits, so there is nothing to wait for.
  EXPECT_EQ(Send(frame, kUploadRate), ReplyTo(0)) << "answered at once, no settle wait";
  EXPECT_TRUE(Send(wire::kEndFrame, kUploadRate).empty());
  const TransferReport report = OnlyFinishedTransfer();
  EXPECT_EQ(report.image, (Bytes{0x10, 0x20, 0x30, 0x10, 0x20}));
  EXPECT_TRUE(report.Verified()) << report.Summary();
}

TEST_F(Transfer, ThreeByteFileGoesAsSixBytesWithPadAndTrailer) {
  Start();
  EnterUploadMode();
  // The file 01 02 03 is padded with 00, and its pairs XOR to the trailer 02 02. With the trailer
  // included the pairs XOR to zero, hence the frame checksum 00 00.
  const Bytes frame{0x5B, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01,
                    0x02, 0x03, 0x00, 0x02, 0x02, 0x00, 0x00, 0x5D};
  EXPECT_EQ(Send(frame, kUploadRate), ReplyTo(0));
  EXPECT_TRUE(Send(wire::kEndFrame, kUploadRate).empty());
  EXPECT_EQ(OnlyFinishedTransfer().Summary(), "received 6 bytes in 1 frames, 0 bad, checksum OK");
}

TEST_F(Transfer, WhenBothFrameEndsFitTheNextByteDecides) {
  // Data 5D 5D 5D: the pairs XOR to 5D 5D, so the checksum is 5D 5D and both the
  // 2-byte reading (closer at offset 11) and the 3-byte reading (closer at 12) fit.
  const Bytes frame{0x5B, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,
                    0x5D, 0x5D, 0x5D, 0x5D, 0x5D, 0x5D};
  ASSERT_EQ(frame, wire::DataFrame(0, Bytes{0x5D, 0x5D, 0x5D}));

  Start();
  EnterUploadMode();
  // Sends offsets 0 to 9. The next two bytes complete the 2-byte reading at offset 11, and the
  // last one completes the 3-byte reading at 12.
  EXPECT_TRUE(Send(Bytes(frame.begin(), frame.end() - 3), kUploadRate).empty());
  EXPECT_TRUE(Send(Bytes{0x5D, 0x5D}, kUploadRate).empty()) << "the 2-byte reading is not final yet";
  EXPECT_EQ(Send(Bytes{0x5D}, kUploadRate), ReplyTo(0));
  EXPECT_EQ(receiver().CurrentTransfer().image, (Bytes{0x5D, 0x5D, 0x5D}));

  // Without the last byte the shorter reading stands once the line has been quiet.
  Start();
  EnterUploadMode();
  EXPECT_TRUE(Send(Bytes(frame.begin(), frame.end() - 1), kUploadRate).empty());
  EXPECT_TRUE(Advance(FrameParser::kSettleTime - Micros{1}, kUploadRate).empty());
  EXPECT_EQ(Advance(Micros{1}, kUploadRate), ReplyTo(0));
  EXPECT_EQ(receiver().CurrentTransfer().image, (Bytes{0x5D, 0x5D}));
  EXPECT_EQ(receiver().CurrentTransfer().bad_frames, 0u);
}

TEST_F(Transfer, BrokenFramesAreAnsweredOnceTheLineIsQuiet) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes no_closer = wire::DataFrame(0, wire::SampleFile(10));
  no_closer.back() = 0x00;
  // A length word of 1 is too small even for the address, which takes 2. A word of 516 would mean
  // (516 - 2) * 2 = 1,028 data bytes, more than a full block of 1,024.
  const std::vector<Case> cases{
      {"length word 1", Bytes{0x5B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5D}},
      {"length word 516", Bytes{0x5B, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00}},
      {"no closer", no_closer},
      {"end frame with a wrong byte", Bytes{0x5B, 0x00, 0x00, 0x00, 0x01, 0x5D}},
  };
  for (const Case& c : cases) {
    Start();
    EnterUploadMode();
    EXPECT_TRUE(Send(c.bytes, kUploadRate).empty()) << c.what;
    EXPECT_EQ(Advance(Micros{500'000}, kUploadRate), ReplyTo(0)) << c.what;
    EXPECT_EQ(receiver().CurrentTransfer().bad_frames, 1u) << c.what;
    // A broken end frame must not end the transfer; it is answered and counted like a bad data
    // frame.
    EXPECT_EQ(receiver().phase(), Receiver::Phase::kFrames) << c.what;
    // The next frame is taken normally.
    EXPECT_EQ(Send(wire::DataFrame(1, wire::SampleFile(1024)), kUploadRate), ReplyTo(1)) << c.what;
  }
}

TEST_F(Transfer, StrayBytesBetweenFramesSpoilTheVerdict) {
  Start();
  EnterUploadMode();
  const Bytes image = wire::WithTrailer(wire::SampleFile(10));
  // Neither byte is the opener 5B, so both are skipped and counted. The frame after them is read
  // normally, but the stray bytes alone make Verified() false.
  EXPECT_TRUE(Send(Bytes{0x00, 0x41}, kUploadRate).empty());
  EXPECT_EQ(Send(wire::DataFrame(0, image), kUploadRate), ReplyTo(0));
  EXPECT_TRUE(Send(wire::kEndFrame, kUploadRate).empty());
  const TransferReport report = OnlyFinishedTransfer();
  EXPECT_EQ(report.Summary(), "received 12 bytes in 1 frames, 0 bad, checksum OK, 2 stray bytes");
  EXPECT_FALSE(report.Verified());
}

TEST_F(Transfer, EndFrameAloneIsNoImage) {
  Start();
  EnterUploadMode();
  EXPECT_TRUE(Send(wire::kEndFrame, kUploadRate).empty());
  const TransferReport report = OnlyFinishedTransfer();
  // The XOR over no bytes would be zero, so an empty image has to be failed explicitly.
  EXPECT_EQ(report.Summary(), "received 0 bytes in 0 frames, 0 bad, checksum BAD");
  EXPECT_FALSE(report.Verified());
}

TEST_F(Transfer, KeepRunningGoesBackToNmeaForTheNextUpload) {
  ReceiverOptions options;
  options.keep_running = true;
  Start(options);
  for (int upload = 0; upload < 2; ++upload) {
    EnterUploadMode();
    // The sizes differ, 300 and then 301, so data left over from the first upload could not pass
    // for the second.
    const Bytes image = wire::WithTrailer(wire::SampleFile(300 + upload));
    EXPECT_EQ(Send(wire::DataFrame(0, image), kUploadRate), ReplyTo(0));
    EXPECT_TRUE(Send(wire::kEndFrame, kUploadRate).empty());
    EXPECT_FALSE(receiver().Finished());
    EXPECT_EQ(receiver().Rate(), kNmeaRate);
    // An answer at the NMEA rate shows that the receiver is really back in its first state, ready
    // for the next EnterUploadMode.
    EXPECT_FALSE(Send(kVersionQuery, kNmeaRate).empty());
    const TransferReport report = OnlyFinishedTransfer();
    EXPECT_EQ(report.image, image) << upload;
    EXPECT_TRUE(report.Verified()) << upload;
  }
}

TEST_F(Transfer, AfterTheEndFrameNothingMoreIsTaken) {
  Start();
  EnterUploadMode();
  EXPECT_TRUE(Send(wire::kEndFrame, kUploadRate).empty());
  EXPECT_TRUE(Send(wire::DataFrame(0, wire::SampleFile(1024)), kUploadRate).empty());
  // Without keep_running the end is final at both speeds: neither a data frame nor the version
  // query gets an answer.
  EXPECT_TRUE(Send(kVersionQuery, kNmeaRate).empty());
  EXPECT_EQ(receiver().phase(), Receiver::Phase::kDone);
}

}  // namespace
