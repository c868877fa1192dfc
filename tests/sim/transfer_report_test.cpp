/*
 * Checks how a received image is judged: by its checksum, by its size against the one announced,
 * and in the one-line summary. The reports are filled in by hand, field by field, so no frames are
 * parsed here. A report counts as verified only with an end frame, even if its words already XOR
 * to zero.
 */
#include "transfer_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "word_checksum.h"

namespace {

using gpsupload::sim::ImageChecksumVerifies;
using gpsupload::sim::TransferReport;
using Bytes = std::vector<std::uint8_t>;

TEST(ImageChecksum, WordsXorToZeroOrOddImageEndsWithItsTrailer) {
  struct Case {
    Bytes image;
    bool verifies;
  };
  // In an even image the first and second bytes of the pairs must each XOR to zero: for 01 02 03
  // 00 02 02 that is 01^03^02 = 0 and 02^00^02 = 0. In an odd one the byte before the trailer is
  // in no pair. In 00 05 05 nothing is left to sum, so only a trailer of 00 00 could match.
  const std::vector<Case> cases{
      {{}, false},
      {{0x00}, false},
      {{0x00, 0x00}, true},
      {{0x01, 0x02, 0x01, 0x02}, true},
      {{0x01, 0x02, 0x02, 0x01}, false},
      {{0x01, 0x02, 0x03, 0x00, 0x02, 0x02}, true},  // a 3-byte file with pad and trailer
      {{0x10, 0x20, 0x30, 0x10, 0x20}, true},        // odd: trailer 10 20 after the lone 30
      {{0x10, 0x20, 0x30, 0x20, 0x10}, false},
      {{0x00, 0x05, 0x05}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageChecksumVerifies(c.image), c.verifies) << ::testing::PrintToString(c.image);
  }
}

TEST(TransferReport, LegacyImageMustMatchTheAnnouncedSize) {
  struct Case {
    std::uint32_t announced;
    std::size_t received;
    bool matches;
  };
  // An image may match the announced size exactly or with its trailer: 2500 allows 2500 or 2502.
  // An odd size also gains a pad byte, so 3 allows 3 + 1 + 2 = 6 but not 5.
  for (const Case& c : {Case{2500, 2500, true}, Case{2500, 2502, true}, Case{2500, 2503, false},
                        Case{3, 6, true}, Case{3, 5, false}, Case{0, 2, true}, Case{0, 0, true}}) {
    TransferReport report;
    report.legacy = true;
    report.announced_size = c.announced;
    report.image.assign(c.received, 0);
    EXPECT_EQ(report.SizeMatches(), c.matches) << c.announced << " " << c.received;
  }
  // A size never announced differs from an announced 0: the image is empty in both cases, but only
  // the announced 0 matches.
  TransferReport no_size_frame;
  no_size_frame.legacy = true;
  EXPECT_FALSE(no_size_frame.SizeMatches());
}

TEST(TransferReport, SummaryLines) {
  TransferReport unfinished;
  unfinished.image.assign(2048, 0);
  unfinished.frames = 2;
  EXPECT_EQ(unfinished.Summary(), "received 2048 bytes in 2 frames, 0 bad, no end frame");
  EXPECT_FALSE(unfinished.Verified()) << "no end frame, though the words XOR to zero";

  TransferReport legacy_without_size;
  legacy_without_size.legacy = true;
  legacy_without_size.end_frame = true;
  legacy_without_size.image = {0x01, 0x02, 0x01, 0x02};
  legacy_without_size.frames = 1;
  legacy_without_size.stray_bytes = 3;
  EXPECT_EQ(legacy_without_size.Summary(),
            "received 4 bytes in 1 frames, 0 bad, checksum OK, 3 stray bytes, no size frame");
}

}  // namespace
