#include <gtest/gtest.h>

#include <algorithm>

#include "protocol/discovery.h"
#include "protocol/nmea.h"
#include "domain/port_operations.h"
#include "support/test_link.h"

namespace {

using Messages = std::vector<std::string>;

std::vector<std::string> NoResponseAtEveryRate() {
  std::vector<std::string> lines;
  for (const char* rate : {"1200", "4800", "9600", "19200", "57600", "115200"}) {
    lines.push_back(std::string("Test ") + rate + ":  No responce");
  }
  return lines;
}

TEST(Discovery, VersionQueryIsExactlyTheTwentyThreeBytes) {
  const Bytes expected{0x24, 0x50, 0x4D, 0x47, 0x4E, 0x43, 0x4D, 0x44, 0x2C, 0x56, 0x45, 0x52,
                       0x53, 0x49, 0x4F, 0x4E, 0x2C, 0x32, 0x2A, 0x33, 0x36, 0x0D, 0x0A};
  EXPECT_EQ(ToBytes(VersionQuery()), expected);
}

TEST(Discovery, FindsTheReceiverOnTheSecondPortAtTheSecondRate) {
  TestLink link;
  link.device.AddPort("COM2");
  FakeReceiver receiver;
  receiver.Attach(link.device);

  ASSERT_TRUE(FindReceiver(link.ctx));
  EXPECT_EQ(link.feedback.Messages(),
            (Messages{"Cannot open port COM1", "Port COM2 opened", "Test 1200:  No responce",
                      "Received from GPS: $PMGNVER,SIM,1.00*00",
                      "OK, Communicated with GPS at 4800"}));
  // "Received from GPS" goes to the log only.
  EXPECT_EQ(link.feedback.Status(), "OK, Communicated with GPS at 4800");
  EXPECT_EQ(link.settings.ChosenIndex(ChoiceList::Ports), 1);
  EXPECT_EQ(link.settings.ChosenIndex(ChoiceList::Rates), 1);
  EXPECT_EQ(link.state.PortName, "COM2");
  EXPECT_EQ(link.state.LineSettings, (LineConfig{4800, 8, LineConfig::Parity::None, 1}));
  EXPECT_EQ(link.device.timeouts(), kStandardTimeouts);
  EXPECT_TRUE(link.device.IsOpen());

  // One query per rate tried, each in a single write at that rate.
  ASSERT_EQ(link.device.writes().size(), 2u);
  EXPECT_EQ(link.device.writes()[0].baud, 1200u);
  EXPECT_EQ(link.device.writes()[0].line, "1200 8N1");
  EXPECT_EQ(link.device.writes()[1].baud, 4800u);
  for (const auto& write : link.device.writes()) EXPECT_EQ(write.bytes, ToBytes(VersionQuery()));
  // The LF after the reply's CR is left for the handshake to drop.
  EXPECT_EQ(link.device.PendingInput(), 1u);
}

TEST(Discovery, NoReceiverAnywhereTriesEveryRateOnEveryPortInAboutNinetySeconds) {
  TestLink link;
  for (const char* port : {"COM1", "COM2", "COM3", "COM4", "COM5"}) link.device.AddPort(port);
  const uint32_t start = link.clock.TickCount();

  EXPECT_FALSE(FindReceiver(link.ctx));

  Messages expected;
  for (const char* port : {"COM1", "COM2", "COM3", "COM4", "COM5"}) {
    expected.push_back(std::string("Port ") + port + " opened");
    for (const auto& line : NoResponseAtEveryRate()) expected.push_back(line);
    expected.push_back(std::string("Communication using ") + port + " failed");
  }
  expected.push_back("Cannot establish connection with GPS");
  EXPECT_EQ(link.feedback.Messages(), expected);
  EXPECT_EQ(link.feedback.Status(), "Cannot establish connection with GPS");
  // Two 1500 ms reads per rate: 5 ports x 6 rates x 3 s.
  EXPECT_EQ(link.clock.Since(start), 90000u);
  EXPECT_EQ(link.settings.ChosenIndex(ChoiceList::Ports), 4);
  EXPECT_EQ(link.settings.ChosenIndex(ChoiceList::Rates), 5);
  EXPECT_EQ(link.state.LineSettings, LineConfig{});
  // The last port that opened stays open.
  EXPECT_EQ(link.device.open_port(), "COM5");
}

TEST(Discovery, RateSearchOffTriesOnlyTheSelectedRate) {
  for (bool receiver_there : {true, false}) {
    SCOPED_TRACE(receiver_there);
    TestLink link;
    link.device.AddPort("COM1");
    link.settings.SetOn(Option::SearchEveryRate, false);
    link.settings.Choose(ChoiceList::Rates, 2);  // 9600
    FakeReceiver receiver;
    receiver.nmea_rate = 9600;
    receiver.answer_version = receiver_there;
    receiver.Attach(link.device);

    EXPECT_EQ(FindReceiver(link.ctx), receiver_there);
    ASSERT_EQ(link.device.writes().size(), 1u);
    EXPECT_EQ(link.device.writes()[0].baud, 9600u);
    const Messages messages = link.feedback.Messages();
    if (receiver_there) {
      EXPECT_EQ(messages.back(), "OK, Communicated with GPS at 9600");
    } else {
      EXPECT_EQ(messages, (Messages{"Port COM1 opened", "Test 9600:  No responce",
                                    "Communication using COM1 failed", "Cannot open port COM2",
                                    "Cannot open port COM3", "Cannot open port COM4",
                                    "Cannot open port COM5",
                                    "Cannot establish connection with GPS"}));
    }
    EXPECT_EQ(link.settings.ChosenIndex(ChoiceList::Rates), 2);
  }
}

TEST(Discovery, PortSearchOffWithNoPortSelectedOpensTheEmptyName) {
  TestLink link;
  link.device.AddPort("COM1");
  link.settings.SetOn(Option::SearchEveryPort, false);
  EXPECT_FALSE(FindReceiver(link.ctx));
  EXPECT_EQ(link.feedback.Messages(),
            (Messages{"Cannot open port ", "Cannot establish connection with GPS"}));
}

TEST(Discovery, PortSearchOffUsesTheSelectedPortOnly) {
  TestLink link;
  link.device.AddPort("COM1");
  link.device.AddPort("COM3");
  link.settings.SetOn(Option::SearchEveryPort, false);
  link.settings.Choose(ChoiceList::Ports, 2);
  FakeReceiver receiver;
  receiver.Attach(link.device);
  EXPECT_TRUE(FindReceiver(link.ctx));
  EXPECT_EQ(link.feedback.Messages().front(), "Port COM3 opened");
  EXPECT_EQ(link.state.LineSettings, (LineConfig{4800, 8, LineConfig::Parity::None, 1}));
}

TEST(Discovery, RepairModeSkipsTheSearchEntirely) {
  TestLink link;
  link.device.AddPort("COM1");
  link.state.RepairMode = true;
  EXPECT_TRUE(FindReceiver(link.ctx));
  EXPECT_EQ(link.feedback.Log(), std::vector<std::string>{""});
  EXPECT_TRUE(link.device.events().empty());
  EXPECT_EQ(link.state.PortTimeouts, CommTimeouts{});
  EXPECT_TRUE(link.state.RepairMode);
}

// How the receiver's output after the query decides what the probe takes.
struct ReplyCase {
  const char* name;
  uint32_t delay_ms;       // from the query to the first byte
  std::string output;      // what the receiver sends
  uint32_t spacing_ms;     // between its bytes
  std::string reply;       // what the probe passes on; empty: no reply
};

// Names the case in test listings.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyLines : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyLines, ProbeTakesOrDropsTheLine) {
  const ReplyCase& c = GetParam();
  TestLink link;
  link.device.AddPort("COM1");
  link.state.PortTimeouts = kStandardTimeouts;
  ASSERT_TRUE(OpenPort(link.ctx, "COM1"));
  link.device.responder = [&](ScriptedDevice& dev, const ScriptedDevice::WriteRecord&) {
    dev.SendAfter(c.delay_ms, c.output, c.spacing_ms);
  };

  const bool answered = ProbePort(link.ctx, "COM1", false);
  EXPECT_EQ(answered, !c.reply.empty());
  if (answered) {
    const Messages messages = link.feedback.Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "Received from GPS: " + c.reply);
  } else {
    EXPECT_EQ(link.feedback.LastLogLine(), "Communication using COM1 failed");
  }
  // Only the version sentence answers the query and empties the line;
  // other sentences and cut lines prove nothing.
  const auto& events = link.device.events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.what == "answer"; }),
            c.reply.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Discovery, ReplyLines,
    ::testing::Values(
        ReplyCase{"ReplyEndingInCrLosesTheCr", 50, "$PMGNVER,A*00\r\n", 0, "$PMGNVER,A*00"},
        ReplyCase{"StrayBytesBeforeTheDollarKeepTheLineEnd", 50, "\x7f\x01$PMGNVER,A*00\r\n", 0,
                  "$PMGNVER,A*00\r"},
        ReplyCase{"OtherSentencesFirstAreDropped", 50,
                  "$GPGGA,1*00\r\n$GPRMC,2*00\r\n$PMGNVER,B*00\r\n", 1, "$PMGNVER,B*00"},
        ReplyCase{"LineCutOffBySilenceIsDropped", 50, "$PMGNVER,CUT", 0, ""},
        ReplyCase{"LowerCaseMarkerIsNoReply", 50, "$pmgnver,A*00\r\n", 0, ""},
        // The first line read gives up empty at 1500 ms; the next begins then
        // and reads the whole line within its 1000 ms.
        ReplyCase{"ReplyAt1600msIsTaken", 1600, "$PMGNVER,LATE*00\r\n", 1, "$PMGNVER,LATE*00"},
        // Begun at 1500 ms, the second line passes its 1000 ms limit after a
        // byte or two; the wait is then over.
        ReplyCase{"ReplyAt2500msIsLost", 2500, "$PMGNVER,LATE*00\r\n", 1, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Discovery, ALineWithoutEndStopsWithTheFirstByteAfterOneSecond) {
  TestLink link;
  link.device.AddPort("COM1");
  link.state.PortTimeouts = kStandardTimeouts;
  ASSERT_TRUE(OpenPort(link.ctx, "COM1"));
  // 3000 bytes 1 ms apart, no CR or LF, holding the marker.
  std::string endless = "$PMGNVER";
  endless.append(2992, 'x');
  link.device.SendAfter(0, endless, 1);

  const uint32_t start = link.clock.TickCount();
  std::string reply = "previous";
  ReadReplyLine(link.ctx, reply);
  // Cut off by the 1000 ms limit, not by silence: the line is the reply,
  // less its last byte, and of the line only two sentences' worth (164
  // bytes) is kept however long the receiver talks.
  EXPECT_EQ(link.clock.Since(start), 1001u);
  EXPECT_EQ(reply, endless.substr(0, 163));
  EXPECT_EQ(link.device.PendingInput(), 3000u - 1002u);
}

// A receiver that answers with a line that never ends: the search takes it
// as found (the marker came) and passes on no more than the kept part, so
// what the log and the front ends get stays small.
TEST(Discovery, AnEndlessVersionLineGivesABoundedReply) {
  TestLink link;
  link.device.AddPort("COM1");
  link.state.PortTimeouts = kStandardTimeouts;
  ASSERT_TRUE(OpenPort(link.ctx, "COM1"));
  std::string endless = "\x01\x02$PMGNVER,";
  endless.append(200'000, 'y');
  link.device.responder = [&](ScriptedDevice& dev, const ScriptedDevice::WriteRecord&) {
    dev.SendAfter(10, endless, 0);
    dev.SendAfter(20, std::string("\r\n"));
  };
  ASSERT_TRUE(ProbePort(link.ctx, "COM1", false));
  const Messages messages = link.feedback.Messages();
  ASSERT_GE(messages.size(), 2u);
  // Two noise bytes, then the sentence's first 162 bytes.
  EXPECT_EQ(messages[messages.size() - 2], "Received from GPS: " + endless.substr(2, 162));
}

}  // namespace

namespace {

TEST(Discovery, ARateThePortDoesNotTakeIsNeverTriedOrClaimed) {
  struct Case {
    const char* name;
    uint32_t receiver_rate;
    bool found;
    Messages messages;
  };
  const Case cases[] = {
      // The search goes on past the refused rate and finds the receiver.
      {"receiver at another rate", 4800, true,
       {"Port COM1 opened", "Cannot apply line settings COM1: baud=1200 parity=N data=8 stop=1",
        "Received from GPS: $PMGNVER,SIM,1.00*00", "OK, Communicated with GPS at 4800"}},
      // A receiver at the refused rate is not found there: no query went
      // out at a rate the line does not run at.
      {"receiver at the refused rate", 1200, false,
       [] {
         Messages m{"Port COM1 opened",
                    "Cannot apply line settings COM1: baud=1200 parity=N data=8 stop=1"};
         const Messages rest = NoResponseAtEveryRate();
         m.insert(m.end(), rest.begin() + 1, rest.end());
         m.push_back("Communication using COM1 failed");
         m.push_back("Cannot open port COM2");
         m.push_back("Cannot open port COM3");
         m.push_back("Cannot open port COM4");
         m.push_back("Cannot open port COM5");
         m.push_back("Cannot establish connection with GPS");
         return m;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLink link;
    link.device.AddPort("COM1");
    link.device.RefuseRate(1200);
    FakeReceiver receiver;
    receiver.nmea_rate = c.receiver_rate;
    receiver.Attach(link.device);
    EXPECT_EQ(FindReceiver(link.ctx), c.found);
    EXPECT_EQ(link.feedback.Messages(), c.messages);
    EXPECT_TRUE(link.device.WireAt(1200).empty());
  }
}

}  // namespace
