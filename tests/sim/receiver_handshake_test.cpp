/*
 * Follows the handshake from the upload command through hello (0xAA), OK (0x55) and sync (0x6A) to
 * the point where frames are taken. Bytes go in and timers fire in the fixture's virtual time, and
 * phase() shows which step the receiver has reached. The host's line speed goes with each call,
 * since the same bytes count at 115200 and are noise at another rate.
 */
#include <gtest/gtest.h>

#include "receiver_fixture.h"

namespace {

using Handshake = ReceiverFixture;

TEST_F(Handshake, HelloRepeatsEveryIntervalOnlyWhileTheHostIsAt115200) {
  Start();
  ASSERT_TRUE(Send(kDetailCommand, kNmeaRate).empty());
  // While the host waits at its NMEA rate, nothing is sent.
  EXPECT_TRUE(Advance(Micros{1'000'000}, kNmeaRate).empty());
  // A stretch as long as one interval holds one hello wherever it starts in the cycle, so 150 ms
  // give one and 450 ms give three. Hellos that fell due at another rate are not made up for
  // later.
  EXPECT_EQ(Advance(Micros{150'000}, kUploadRate), (Bytes{0xAA}));
  EXPECT_EQ(Advance(Micros{450'000}, kUploadRate), (Bytes{0xAA, 0xAA, 0xAA}));
  EXPECT_TRUE(Advance(Micros{300'000}, 9600).empty());
  EXPECT_EQ(Advance(Micros{150'000}, kUploadRate), (Bytes{0xAA}));
}

TEST_F(Handshake, OkIsAnsweredThenSyncStartsTheFrames) {
  Start();
  ASSERT_TRUE(Send(kDetailCommand, kNmeaRate).empty());
  ASSERT_EQ(Advance(Micros{0}, kUploadRate), (Bytes{0xAA}));
  // Other bytes while the hello goes out are dropped.
  EXPECT_TRUE(Send(Bytes{0x00, 0xAA, 0x6A, 0x13}, kUploadRate).empty());
  // The 0x6A among those bytes came before any 0x55, so it must not count as the sync.
  EXPECT_EQ(receiver().phase(), Receiver::Phase::kHello);
  EXPECT_EQ(Send(Bytes{0x55}, kUploadRate), (Bytes{0x55}));
  EXPECT_EQ(receiver().phase(), Receiver::Phase::kAwaitSync);
  EXPECT_TRUE(Advance(Micros{1'000'000}, kUploadRate).empty()) << "the hello stops after 0x55";
  EXPECT_TRUE(Send(Bytes{0x6A}, kUploadRate).empty());
  EXPECT_EQ(receiver().phase(), Receiver::Phase::kFrames);
}

TEST_F(Handshake, HandshakeBytesAtTheWrongSpeedAreNoise) {
  Start();
  ASSERT_TRUE(Send(kDetailCommand, kNmeaRate).empty());
  EXPECT_TRUE(Send(Bytes{0x55}, kNmeaRate).empty());
  EXPECT_EQ(receiver().phase(), Receiver::Phase::kHello);
}

TEST_F(Handshake, PutIntoUploadModeByHandItSendsHelloAtOnce) {
  ReceiverOptions options;
  options.start_in_upload_mode = true;
  Start(options);
  EXPECT_EQ(receiver().Rate(), kUploadRate);
  EXPECT_EQ(Advance(Micros{0}, kUploadRate), (Bytes{0xAA}));
  // The query has no letter U, whose code is 0x55, so nothing in it can pass for the host's OK.
  EXPECT_TRUE(Send(kVersionQuery, kUploadRate).empty()) << "no NMEA in upload mode";
  EXPECT_EQ(Send(Bytes{0x55}, kUploadRate), (Bytes{0x55}));
  EXPECT_TRUE(Send(Bytes{0x6A}, kUploadRate).empty());
  EXPECT_EQ(receiver().phase(), Receiver::Phase::kFrames);
}

TEST_F(Handshake, LegacyFormWaitsForTheSizeFrameAfterSync) {
  ReceiverOptions options;
  options.legacy = true;
  Start(options);
  EnterUploadMode();
  // A failed ASSERT inside EnterUploadMode leaves only that helper, so this check of the phase
  // runs either way.
  EXPECT_EQ(receiver().phase(), Receiver::Phase::kAwaitSizeFrame);
}

TEST_F(Handshake, StrayBytesBeforeSyncAreCounted) {
  Start();
  ASSERT_TRUE(Send(kDetailCommand, kNmeaRate).empty());
  // The host's 0x55 is taken even though the clock has not moved and no hello has gone out yet.
  ASSERT_EQ(Send(Bytes{0x55}, kUploadRate), (Bytes{0x55}));
  // Of these three bytes only 0x41 is stray: 0x55 repeats the OK and 0x6A is the sync itself.
  EXPECT_TRUE(Send(Bytes{0x55, 0x41, 0x6A}, kUploadRate).empty());
  EXPECT_EQ(receiver().CurrentTransfer().stray_bytes, 1u) << "a repeated 0x55 is no stray byte";
}

// A host stopped after its upload command sends the end frame: at 115200 the
// receiver leaves upload mode and answers the next search; at the NMEA rate
// it is noise to a receiver already at 115200, which stays in upload mode.
TEST_F(Handshake, AnEndFrameDuringTheHandshakeEndsUploadModeOnlyAt115200) {
  const Bytes end_frame{0x5B, 0x00, 0x00, 0x00, 0x00, 0x5D};
  for (const bool after_hello : {false, true}) {
    for (const std::uint32_t rate : {kUploadRate, kNmeaRate}) {
      SCOPED_TRACE(std::to_string(rate) + (after_hello ? " after 0x55" : " before 0x55"));
      ReceiverOptions options;
      options.keep_running = true;
      Start(options);
      ASSERT_TRUE(Send(kDetailCommand, kNmeaRate).empty());
      if (after_hello) {
        ASSERT_EQ(Send(Bytes{0x55}, kUploadRate), Bytes{0x55});
      }
      // The answer is not looked at; the phase and the reply to the next query tell whether the
      // end frame was taken.
      Send(end_frame, rate);
      if (rate == kUploadRate) {
        EXPECT_EQ(receiver().phase(), Receiver::Phase::kNmea);
        EXPECT_FALSE(Send(kVersionQuery, kNmeaRate).empty()) << "no answer to the next search";
      } else {
        EXPECT_EQ(receiver().phase(), after_hello ? Receiver::Phase::kAwaitSync : Receiver::Phase::kHello);
        EXPECT_TRUE(Send(kVersionQuery, kNmeaRate).empty());
      }
    }
  }
}

}  // namespace
