/*
 * Covers the receiver before an upload: which sentences it answers, which it ignores, and which
 * switch it to upload mode. Text goes in at a chosen line speed through the fixture's Send, and
 * what comes back is split into sentences and checked. Sentences sent unasked appear only as
 * Advance moves the virtual clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver_fixture.h"

namespace {

using NmeaSide = ReceiverFixture;

// Splits at each CR LF and keeps it on the line, so that a whole sentence can be checked. Text
// that does not end in CR LF fails the test; empty text gives no lines and passes.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end + 2 - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

TEST_F(NmeaSide, VersionQueryAtItsRateGetsOneValidVersionSentence) {
  Start();
  const std::string answer = wire::AsText(Send(kVersionQuery, kNmeaRate));
  const std::vector<std::string> lines = Lines(answer);
  ASSERT_EQ(lines.size(), 1u) << answer;
  // A search backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(lines[0].rfind("$PMGNVER,", 0), 0u) << answer;
  EXPECT_TRUE(wire::IsValidSentence(lines[0])) << answer;
}

TEST_F(NmeaSide, VersionQueryAtAnyOtherSpeedIsNoise) {
  for (std::uint32_t host_rate : {1200u, 9600u, 19200u, 57600u, 115200u}) {
    // A new receiver for each rate keeps the noise of one round out of the next.
    Start();
    EXPECT_TRUE(Send(kVersionQuery, host_rate).empty()) << host_rate;
  }
  ReceiverOptions at_9600;
  at_9600.nmea_rate = 9600;
  Start(at_9600);
  EXPECT_TRUE(Send(kVersionQuery, kNmeaRate).empty());
  EXPECT_FALSE(Send(kVersionQuery, 9600).empty());
}

TEST_F(NmeaSide, QueryArrivingByteByByteIsAnsweredAtItsLineEnd) {
  Start();
  const std::string query = kVersionQuery;
  // The loop stops one short of the end, so the CR has gone in as well and only the LF is held
  // back.
  for (std::size_t i = 0; i + 1 < query.size(); ++i) {
    EXPECT_TRUE(Send(std::string(1, query[i]), kNmeaRate).empty()) << i;
  }
  EXPECT_FALSE(Send(std::string("\n"), kNmeaRate).empty());
}

TEST_F(NmeaSide, SentenceCutByBytesAtAnotherSpeedIsLost) {
  Start();
  // The host changed speed half-way: the receiver saw garbage in the middle.
  EXPECT_TRUE(Send(std::string("$PMGNCMD,VER"), kNmeaRate).empty());
  // Without these two bytes the halves around them would join into a valid version query.
  EXPECT_TRUE(Send(std::string("XX"), 9600).empty());
  EXPECT_TRUE(Send(std::string("SION,2*36\r\n"), kNmeaRate).empty());
  // Noise before a whole query does no harm.
  EXPECT_TRUE(Send(std::string("\x13\xFF garbage"), 1200).empty());
  EXPECT_FALSE(Send(kVersionQuery, kNmeaRate).empty());
}

TEST_F(NmeaSide, SentencesWithWrongChecksumOrUnknownContentAreIgnored) {
  Start();
  for (const char* sentence : {"$PMGNCMD,VERSION,2*37\r\n", "$PMGNCMD,VERSION,2*3\r\n",
                               "$PMGNCMD,MPUPLOAD,4*75\r\n", "$PMGNCMD,MPUPLOAD,2*73\r\n",
                               "PMGNCMD,VERSION,2*36\r\n"}) {
    EXPECT_TRUE(Send(std::string(sentence), kNmeaRate).empty()) << sentence;
    // An accepted upload command gets no answer either, so only the phase shows that a sentence
    // was really ignored.
    EXPECT_EQ(receiver().phase(), Receiver::Phase::kNmea) << sentence;
  }
}

TEST_F(NmeaSide, EachUploadCommandSwitchesToUploadMode) {
  // The checksum is the XOR of the characters between $ and *, so it changes with the last digit
  // alone: 71, 72 and 73 for 1, 2 and 3.
  for (const char* command : {"$PMGNCMD,MPUPLOAD,2*72\r\n", "$PMGNCMD,MPUPLOAD,1*71\r\n",
                              "$PMGNCMD,MPUPLOAD,3*73\r\n"}) {
    Start();
    EXPECT_EQ(receiver().Rate(), kNmeaRate);
    EXPECT_TRUE(Send(std::string(command), kNmeaRate).empty()) << command;
    EXPECT_EQ(receiver().phase(), Receiver::Phase::kHello) << command;
    EXPECT_EQ(receiver().Rate(), kUploadRate) << command;
    // Now a version query at the old rate is noise.
    EXPECT_TRUE(Send(kVersionQuery, kNmeaRate).empty()) << command;
  }
}

TEST_F(NmeaSide, ChatterSendsPositionSentencesOnceASecondInNmeaModeOnly) {
  ReceiverOptions options;
  options.chatter = true;
  Start(options);
  // One microsecond short of the second nothing may come; the next microsecond brings the first
  // pair.
  EXPECT_TRUE(Advance(Micros{999'999}, kNmeaRate).empty());
  const std::vector<std::string> first = Lines(wire::AsText(Advance(Micros{1}, kNmeaRate)));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].rfind("$GPGGA,", 0), 0u) << first[0];
  EXPECT_EQ(first[1].rfind("$GPRMC,", 0), 0u) << first[1];
  for (const std::string& line : first) EXPECT_TRUE(wire::IsValidSentence(line)) << line;
  EXPECT_EQ(Lines(wire::AsText(Advance(Micros{3'000'000}, kNmeaRate))).size(), 6u);

  EXPECT_TRUE(Send(kDetailCommand, kNmeaRate).empty());
  const Bytes upload_mode = Advance(Micros{3'000'000}, kUploadRate);
  // Compared with as many 0xAA bytes as arrived, so this checks what was sent, not how often.
  EXPECT_EQ(upload_mode, Bytes(upload_mode.size(), 0xAA)) << "only hello bytes in upload mode";
}

TEST_F(NmeaSide, WithoutChatterNothingIsSentUnasked) {
  Start();
  EXPECT_TRUE(Advance(Micros{5'000'000}, kNmeaRate).empty());
  // With no chatter and no hello to send there is no timer at all, not just one that fires without
  // output.
  EXPECT_FALSE(receiver().NextDeadline().has_value());
}

}  // namespace
