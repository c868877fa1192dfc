#include <gtest/gtest.h>

#include "receiver_fixture.h"

namespace {

using Handshake = ReceiverFixture;

TEST_F(Handshake, HelloRepeatsEveryIntervalOnlyWhileTheHostIsAt115200) {
  Start();
  ASSERT_TRUE(Send(kDetailCommand, kNmeaRate).empty());
  // While the host waits at its NMEA rate, nothing is sent.
  EXPECT_TRUE(Advance(Micros{1'000'000}, kNmeaRate).empty());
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
  EXPECT_EQ(receiver().phase(), Receiver::Phase::kAwaitSizeFrame);
}

TEST_F(Handshake, StrayBytesBeforeSyncAreCounted) {
  Start();
  ASSERT_TRUE(Send(kDetailCommand, kNmeaRate).empty());
  ASSERT_EQ(Send(Bytes{0x55}, kUploadRate), (Bytes{0x55}));
  EXPECT_TRUE(Send(Bytes{0x55, 0x41, 0x6A}, kUploadRate).empty());
  EXPECT_EQ(receiver().CurrentTransfer().stray_bytes, 1u) << "a repeated 0x55 is no stray byte";
}

}  // namespace
