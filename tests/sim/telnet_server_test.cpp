// The server's side of the Telnet session with the COM-PORT-OPTION, byte for byte:
// what a host's negotiation and line settings get back, and how the line's data comes
// out of the stream.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "listen_address.h"
#include "telnet_server.h"

namespace gpsupload::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

struct Received {
  std::vector<LinePiece> pieces;
  Bytes answers;
};

Received Feed(TelnetServer& server, const Bytes& bytes) {
  Received received;
  server.Receive(bytes, received.pieces, received.answers);
  return received;
}

TEST(TelnetServer, TakesBinaryBothWaysAndTheComPortOptionAndRefusesTheRestOnce) {
  TelnetServer server(38400);
  // What the uploader sends first: WILL BINARY, DO BINARY, WILL COM-PORT-OPTION.
  EXPECT_EQ(Feed(server, {IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 44}).answers,
            (Bytes{IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44}));
  // Asked again: already agreed, no answer (no negotiation loop).
  EXPECT_EQ(Feed(server, {IAC, WILL, 0, IAC, DO, 0}).answers, Bytes{});
  // Echo and suppress-go-ahead are refused, once each way.
  EXPECT_EQ(Feed(server, {IAC, DO, 1, IAC, WILL, 3}).answers, (Bytes{IAC, WONT, 1, IAC, DONT, 3}));
  // The server does not offer the COM-PORT-OPTION itself: DO is refused.
  EXPECT_EQ(Feed(server, {IAC, DO, 44}).answers, (Bytes{IAC, WONT, 44}));
  // BINARY withdrawn: acknowledged once.
  EXPECT_EQ(Feed(server, {IAC, WONT, 0, IAC, WONT, 0}).answers, (Bytes{IAC, DONT, 0}));
}

TEST(TelnetServer, AnswersLineSettingsWithWhatTheLineNowHas) {
  TelnetServer server(38400);
  struct Case {
    Bytes command;  // after IAC SB COM-PORT-OPTION, before IAC SE
    Bytes answer;
    std::uint32_t rate_after;
  };
  const Case cases[] = {
      {{1, 0, 0, 0x12, 0xC0}, {101, 0, 0, 0x12, 0xC0}, 4800},              // SET-BAUDRATE 4800
      {{1, 0, 0, 0, 0}, {101, 0, 0, 0x12, 0xC0}, 4800},                    // 0 asks for the rate
      {{1, 0, 0, 0x30, 0x39}, {101, 0, 0, 0x12, 0xC0}, 4800},              // 12345: not a line rate, kept
      {{1, 0, 0x01, 0xC2, 0x00}, {101, 0, 0x01, 0xC2, 0x00}, 115200},      // 115200
      {{2, 8}, {102, 8}, 115200},                                          // 8 data bits
      {{3, 1}, {103, 1}, 115200},                                          // no parity
      {{4, 1}, {104, 1}, 115200},                                          // 1 stop bit
      {{4, 9}, {104, 1}, 115200},                                          // no such stop size: kept
      {{5, 0}, {105, 1}, 115200},                                          // flow control? none
      {{12, 1}, {112, 1}, 115200},                                         // PURGE-DATA, echoed
  };
  for (const Case& c : cases) {
    Bytes sent{IAC, SB, 44};
    sent.insert(sent.end(), c.command.begin(), c.command.end());
    sent.insert(sent.end(), {IAC, SE});
    Bytes expected{IAC, SB, 44};
    expected.insert(expected.end(), c.answer.begin(), c.answer.end());
    expected.insert(expected.end(), {IAC, SE});
    const Received received = Feed(server, sent);
    EXPECT_EQ(received.answers, expected) << int{c.command[0]};
    EXPECT_TRUE(received.pieces.empty());
    EXPECT_EQ(server.Rate(), c.rate_after) << int{c.command[0]};
  }
}

// A rate whose bytes hold 0xFF goes doubled both ways; the commands may come cut
// into pieces by the reads.
TEST(TelnetServer, UndoesAndDoublesIacInsideASettingCutAnywhere) {
  TelnetServer server(38400);
  // 0x0001C2FF is no line rate: the answer carries the rate kept, 38400 (0x9600).
  const Bytes command{IAC, SB, 44, 1, 0, 1, 0xC2, IAC, IAC, IAC, SE};
  Received received;
  for (const std::uint8_t byte : command) server.Receive(Bytes{byte}, received.pieces, received.answers);
  EXPECT_EQ(received.answers, (Bytes{IAC, SB, 44, 101, 0, 0, 0x96, 0x00, IAC, SE}));
  Bytes doubled;
  TelnetServer::AppendData(Bytes{0x01, 0xFF, 0x02}, doubled);
  EXPECT_EQ(doubled, (Bytes{0x01, 0xFF, 0xFF, 0x02}));
}

// Answers held to a room: each goes whole or not at all, a smaller one after a dropped
// one still goes when it fits, the room counts from the end of what the caller holds,
// and the request whose answer was dropped still acts.
TEST(TelnetServer, AnAnswerThatFindsNoRoomIsDroppedWholeAndItsRequestStillActs) {
  // WILL BINARY, SET-BAUDRATE 4800, DO BINARY: answers of 3, 10 and 3 bytes.
  const Bytes requests{IAC, WILL, 0, IAC, SB, 44, 1, 0, 0, 0x12, 0xC0, IAC, SE, IAC, DO, 0};
  const Bytes accepted{IAC, DO, 0};
  const Bytes rate_answer{IAC, SB, 44, 101, 0, 0, 0x12, 0xC0, IAC, SE};
  const Bytes agreed{IAC, WILL, 0};
  const auto joined = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    std::size_t held;  // answer bytes the caller holds before the call
    std::size_t room;
    Bytes appended;
    std::uint64_t dropped;
  };
  const Case cases[] = {
      {0, SIZE_MAX, joined({accepted, rate_answer, agreed}), 0},
      {0, 16, joined({accepted, rate_answer, agreed}), 0},  // just enough
      {0, 15, joined({accepted, rate_answer}), 1},
      {0, 12, joined({accepted, agreed}), 1},
      {5, 12, joined({accepted, agreed}), 1},
      {0, 5, accepted, 2},
      {0, 0, {}, 3},
  };
  for (const Case& c : cases) {
    TelnetServer server(38400);
    std::vector<LinePiece> pieces;
    Bytes answers(c.held, 0x11);
    server.Receive(requests, pieces, answers, c.room);
    EXPECT_EQ(answers, joined({Bytes(c.held, 0x11), c.appended})) << "room " << c.room;
    EXPECT_EQ(server.DroppedAnswers(), c.dropped) << "room " << c.room;
    EXPECT_EQ(server.Rate(), 4800u) << "room " << c.room;
    EXPECT_TRUE(pieces.empty());
  }
}

// The line's data comes out with IAC IAC undone, split where the host changed the
// speed: bytes before the change were sent at the old one.
TEST(TelnetServer, SplitsTheDataWhereTheSpeedChanged) {
  TelnetServer server(38400);
  const Received received =
      Feed(server, {'a', IAC, IAC, IAC, SB, 44, 1, 0, 0, 0x12, 0xC0, IAC, SE, 'b', IAC, 241 /* NOP */, 'c'});
  ASSERT_EQ(received.pieces.size(), 2u);
  EXPECT_EQ(received.pieces[0].bytes, (Bytes{'a', 0xFF}));
  EXPECT_EQ(received.pieces[0].rate, 38400u);
  EXPECT_EQ(received.pieces[1].bytes, (Bytes{'b', 'c'}));
  EXPECT_EQ(received.pieces[1].rate, 4800u);
}

TEST(ListenAddress, TakesAnAddressAndAPort) {
  struct Case {
    const char* text;
    std::optional<ListenAddress> parsed;
  };
  const Case cases[] = {
      {"127.0.0.1:0", ListenAddress{"127.0.0.1", 0}},
      {"localhost:4000", ListenAddress{"localhost", 4000}},
      {"[::1]:65535", ListenAddress{"::1", 65535}},
      {"127.0.0.1", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {":4000", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:40x", std::nullopt},
      {"::1:4000", std::nullopt},
      {"[::1:4000", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseListenAddress(c.text);
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, c.parsed->host) << c.text;
    EXPECT_EQ(parsed->port, c.parsed->port) << c.text;
  }
}

}  // namespace
}  // namespace gpsupload::sim
