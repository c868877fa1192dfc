/*
 * Checks the Telnet codec in both directions on byte arrays alone. Wire bytes go through a Decoder
 * into a Recorder, which turns the callbacks into short texts, so that a whole run compares as one
 * list of strings. The encoder tests compare the appended bytes with the exact wire form, and the
 * framing test asks how much of a pending buffer still belongs to a unit that a send has cut.
 * Decoder and Framing carry state from call to call, so a run starts with a fresh one.
 */
#include "serial/network/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using telnet::kIac;
using telnet::kSb;
using telnet::kSe;

// What the decoder reported, in order, as short texts: "data 41 42",
// "will 3", "sb 44: 65 00 00 12 C0", "cmd F1".
class Recorder : public telnet::Decoder::Sink {
 public:
  void OnData(std::span<const uint8_t> data) override {
    // Runs of data that one split cut in two are one run.
    if (!events.empty() && events.back().rfind("data", 0) == 0) {
      // Hex puts a space before the byte, so "data 41" plus 42 reads "data 41 42", just as one
      // call with both bytes would.
      events.back() += Hex(data);
    } else {
      events.push_back("data" + Hex(data));
    }
  }
  void OnCommand(const telnet::Command& command) override {
    switch (command.verb) {
      case telnet::kWill: events.push_back("will " + std::to_string(command.option)); break;
      case telnet::kWont: events.push_back("wont " + std::to_string(command.option)); break;
      case telnet::kDo: events.push_back("do " + std::to_string(command.option)); break;
      case telnet::kDont: events.push_back("dont " + std::to_string(command.option)); break;
      // The value begins right after the option, so the com-port command code is its first byte:
      // 44, 108 gives "sb 44: 6C".
      case kSb: events.push_back("sb " + std::to_string(command.option) + ":" + Hex(command.value)); break;
      default: events.push_back("cmd" + Hex({&command.verb, 1})); break;
    }
  }
  static std::string Hex(std::span<const uint8_t> bytes) {
    std::string text;
    // Room for the space, two hex digits and the closing zero.
    char digits[4];
    for (uint8_t byte : bytes) {
      std::snprintf(digits, sizeof digits, " %02X", byte);
      text += digits;
    }
    return text;
  }
  std::vector<std::string> events;
};

struct DecodeCase {
  const char* name;
  Bytes wire;
  std::vector<std::string> events;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. A failure then shows the case's name instead of its raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

// Every case is fed whole, then cut in two at every position, then a byte at
// a time: the reads of a connection may split anything anywhere.
TEST_P(Decoding, SameEventsHoweverTheBytesAreSplit) {
  const DecodeCase& c = GetParam();
  {
    telnet::Decoder decoder;
    Recorder whole;
    decoder.Feed(c.wire, whole);
    EXPECT_EQ(whole.events, c.events) << "fed whole";
  }
  // The cut runs from 1 to size - 1, so neither part is empty. Both parts go to the same decoder,
  // which must remember an open IAC, option or value between the two calls.
  for (size_t cut = 1; cut < c.wire.size(); ++cut) {
    telnet::Decoder decoder;
    Recorder split;
    decoder.Feed(std::span(c.wire).first(cut), split);
    decoder.Feed(std::span(c.wire).subspan(cut), split);
    EXPECT_EQ(split.events, c.events) << "cut at " << cut;
  }
  telnet::Decoder decoder;
  Recorder single;
  for (uint8_t byte : c.wire) decoder.Feed({&byte, 1}, single);
  EXPECT_EQ(single.events, c.events) << "a byte at a time";
}

// The lambda at the end makes the test names out of the name fields, so these must be unique and
// hold nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Telnet, Decoding,
    ::testing::Values(
        DecodeCase{"PlainData", {0x24, 0x50, 0x0D, 0x0A}, {"data 24 50 0D 0A"}},
        DecodeCase{"DoubledIacIsOneDataByte", {0x8E, kIac, kIac, 0x01, kIac, kIac}, {"data 8E FF 01 FF"}},
        // What ser2net sends first when a client connects.
        DecodeCase{"ServerGreeting",
                   {kIac, 251, 3, kIac, 253, 3, kIac, 251, 1, kIac, 254, 1, kIac, 253, 0, kIac, 251, 0,
                    kIac, 253, 44},
                   {"will 3", "do 3", "will 1", "dont 1", "do 0", "will 0", "do 44"}},
        DecodeCase{"SettingAnswer",
                   {kIac, kSb, 44, 101, 0x00, 0x00, 0x12, 0xC0, kIac, kSe},
                   {"sb 44: 65 00 00 12 C0"}},
        // 0xFF inside a value: SET-BAUDRATE 255 comes back as 00 00 00 FF, doubled.
        DecodeCase{"DoubledIacInsideAValue",
                   {kIac, kSb, 44, 101, 0x00, 0x00, 0x00, kIac, kIac, kIac, kSe},
                   {"sb 44: 65 00 00 00 FF"}},
        DecodeCase{"NotificationsBetweenData",
                   {0x8E, 0x00, kIac, kSb, 44, 107, 0x30, kIac, kSe, 0x01, kIac, kSb, 44, 106, 0x60, kIac,
                    kSe, 0x8E, kIac, kIac},
                   {"data 8E 00", "sb 44: 6B 30", "data 01", "sb 44: 6A 60", "data 8E FF"}},
        DecodeCase{"FlowControlSuspendAndResume",
                   {0x41, kIac, kSb, 44, 108, kIac, kSe, kIac, kSb, 44, 109, kIac, kSe, 0x42},
                   {"data 41", "sb 44: 6C", "sb 44: 6D", "data 42"}},
        DecodeCase{"LoneCommandsBetweenData",
                   {0x41, kIac, 241, 0x42, kIac, 249, 0x43},
                   {"data 41", "cmd F1", "data 42", "cmd F9", "data 43"}},
        // A server that leaves out SE: the next command ends the value.
        DecodeCase{"CommandInsideASubNegotiationEndsIt",
                   {kIac, kSb, 44, 112, 0x01, kIac, 251, 0, 0x41},
                   {"sb 44: 70 01", "will 0", "data 41"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TelnetDecoder, KeepsALongValueShortAndGoesOnAfterIt) {
  Bytes wire{kIac, kSb, 44, 100};
  // With the 100 before them these make a value of 201 bytes, so the test needs kMaxValue to be no
  // more than 201.
  for (int i = 0; i < 200; ++i) wire.push_back('s');
  wire.insert(wire.end(), {kIac, kSe, 0x41});
  telnet::Decoder decoder;
  Recorder recorder;
  decoder.Feed(wire, recorder);
  ASSERT_EQ(recorder.events.size(), 2u);
  // Hex writes three characters for a byte, so the length of the text tells how many bytes were
  // kept. The data event after it shows that the decoder still found the end of the value.
  EXPECT_EQ(recorder.events[0].size(), std::string("sb 44:").size() + 3 * telnet::Decoder::kMaxValue);
  EXPECT_EQ(recorder.events[1], "data 41");
}

TEST(TelnetEncoder, DataHasEachIacDoubled) {
  Bytes out;
  // Three of the six bytes are 0xFF, so nine go out; the neighbouring pair becomes four.
  const Bytes data{0x5B, 0xFF, 0x00, 0xFF, 0xFF, 0x5D};
  telnet::AppendData(out, data);
  EXPECT_EQ(out, (Bytes{0x5B, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x5D}));
}

TEST(TelnetEncoder, ComPortCommandWithAnIacInItsValue) {
  Bytes out;
  const Bytes rate{0x00, 0x00, 0x00, 0xFF};
  telnet::AppendComPort(out, telnet::ComPort::SetBaudrate, rate);
  // The 0xFF of the value is doubled, while the IACs that open and close the sub-negotiation stay
  // single.
  EXPECT_EQ(out, (Bytes{kIac, kSb, 44, 1, 0x00, 0x00, 0x00, 0xFF, 0xFF, kIac, kSe}));
}

TEST(TelnetEncoder, LineSettingsInTheirOrder) {
  struct Case {
    LineConfig config;
    Bytes rate;
    uint8_t data_bits, parity, stop_bits;
  };
  // The rate is four bytes, highest first: 115200 is 0x0001C200, so 00 01 C2 00. Parity goes out
  // as 1 for none, 2 for odd and 3 for even.
  const Case cases[] = {
      {{4800, 8, LineConfig::Parity::None, 1}, {0x00, 0x00, 0x12, 0xC0}, 8, 1, 1},
      {{115200, 8, LineConfig::Parity::None, 1}, {0x00, 0x01, 0xC2, 0x00}, 8, 1, 1},
      {{9600, 7, LineConfig::Parity::Even, 2}, {0x00, 0x00, 0x25, 0x80}, 7, 3, 2},
      {{1200, 7, LineConfig::Parity::Odd, 1}, {0x00, 0x00, 0x04, 0xB0}, 7, 2, 1},
  };
  for (const Case& c : cases) {
    // The settings are compared by position, so a changed order fails even when the values are
    // right.
    const auto settings = telnet::LineSettings(c.config);
    EXPECT_EQ(settings[0].command, telnet::ComPort::SetBaudrate);
    EXPECT_EQ(settings[0].value, c.rate) << c.config.rate;
    EXPECT_EQ(settings[1].command, telnet::ComPort::SetDatasize);
    EXPECT_EQ(settings[1].value, Bytes{c.data_bits});
    EXPECT_EQ(settings[2].command, telnet::ComPort::SetParity);
    EXPECT_EQ(settings[2].value, Bytes{c.parity});
    EXPECT_EQ(settings[3].command, telnet::ComPort::SetStopsize);
    EXPECT_EQ(settings[3].value, Bytes{c.stop_bits});
  }
}

// A send cut anywhere: the bytes that finish the unit it cut, and no more.
TEST(TelnetFraming, WhatFinishesTheUnitACutLeftOpen) {
  const Bytes settings{kIac, kSb, 44, 1, 0x00, 0x00, 0x00, 0xFF, 0xFF, kIac, kSe};
  struct Case {
    const char* what;
    Bytes sent;
    Bytes pending;
    size_t rest;
  };
  // The rest counts from the start of pending. With eight bytes of settings sent, the cut falls
  // after the first 0xFF of the value, and its twin, IAC and SE make 3. Where pending ends before
  // the unit does, the rest is all of pending, as in the last case.
  const Case cases[] = {
      {"between data bytes", {0x41, 0x42}, {0x43}, 0},
      {"after a doubled IAC", {0x41, kIac, kIac}, {kIac, kIac}, 0},
      {"between the IACs of a pair", {0x41, kIac}, {kIac, 0x5B}, 1},
      {"inside a negotiation", {kIac, 251}, {0, 0x41}, 1},
      {"between the IACs of a value's pair", Bytes(settings.begin(), settings.begin() + 8),
       Bytes(settings.begin() + 8, settings.end()), 3},
      {"inside a sub-negotiation's value", Bytes(settings.begin(), settings.begin() + 7),
       Bytes(settings.begin() + 7, settings.end()), 4},
      {"with too little to finish it", {kIac, kSb, 44}, {1, 2}, 2},
  };
  for (const Case& c : cases) {
    telnet::Framing framing;
    // Sent has to come first: it moves the framing to the cut, and UnitRest measures from there.
    framing.Sent(c.sent);
    EXPECT_EQ(framing.UnitRest(c.pending), c.rest) << c.what;
  }
}

}  // namespace
