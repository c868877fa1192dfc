#include <gtest/gtest.h>

#include "protocol/discovery.h"
#include "protocol/handshake.h"
#include "domain/port_operations.h"
#include "support/test_link.h"

namespace {

using Messages = std::vector<std::string>;

// A link where discovery has found the receiver on COM1 at 4800.
struct FoundLink : TestLink {
  FakeReceiver receiver;
  size_t first_message = 0;
  size_t first_write = 0;
  FoundLink() {
    device.AddPort("COM1");
    receiver.Attach(device);
    EXPECT_TRUE(FindReceiver(ctx));
    first_message = feedback.Messages().size();
    first_write = device.writes().size();
  }
  Messages HandshakeMessages() const {
    const Messages all = feedback.Messages();
    return {all.begin() + static_cast<long>(first_message), all.end()};
  }
  // The writes made by the handshake (after the version queries).
  std::vector<ScriptedDevice::WriteRecord> HandshakeWrites() const {
    return {device.writes().begin() + static_cast<long>(first_write), device.writes().end()};
  }
};

TEST(Handshake, CommandsAreTheTwentyFourByteSentences) {
  EXPECT_EQ(UploadCommand(2), "$PMGNCMD,MPUPLOAD,2*72\r\n");
  EXPECT_EQ(UploadCommand(1), "$PMGNCMD,MPUPLOAD,1*71\r\n");
  EXPECT_EQ(UploadCommand(3), "$PMGNCMD,MPUPLOAD,3*73\r\n");
  for (int kind : {1, 2, 3}) EXPECT_EQ(UploadCommand(kind).size(), 24u);
}

TEST(Handshake, HelloOnTheFirstAttempt) {
  FoundLink link;
  const uint32_t start = link.clock.TickCount();
  EXPECT_EQ(EnterUploadMode(link.ctx), umStandard);

  EXPECT_EQ(link.HandshakeMessages(),
            (Messages{"Set detailed map upload mode",
                      "Set COM1: baud=115200 parity=N data=8 stop=1", "GPS -> Hello", "Host -> OK",
                      "GPS -> OK", "Host -> $6A"}));
  const auto writes = link.HandshakeWrites();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].bytes, ToBytes("$PMGNCMD,MPUPLOAD,2*72\r\n"));
  EXPECT_EQ(writes[0].baud, 4800u);
  EXPECT_EQ(writes[1].bytes, Bytes{0x55});
  EXPECT_EQ(writes[1].baud, 115200u);
  EXPECT_EQ(writes[2].bytes, Bytes{0x6A});
  EXPECT_EQ(writes[2].baud, 115200u);
  EXPECT_EQ(link.clock.sleeps, std::vector<uint32_t>{1000});
  EXPECT_LT(link.clock.Since(start), 1100u);
  // The discovery definition stays; the line itself is at the upload speed.
  EXPECT_EQ(link.state.LineSettings, (LineConfig{4800, 8, LineConfig::Parity::None, 1}));
  EXPECT_EQ(link.device.baud(), 115200u);
  EXPECT_FALSE(link.state.RepairMode);
}

TEST(Handshake, TheMoveTo115200WaitsUntilTheCommandHasLeft) {
  FoundLink link;
  const size_t events_before = link.device.events().size();
  ASSERT_EQ(EnterUploadMode(link.ctx), umStandard);
  std::vector<std::string> events;
  for (size_t i = events_before; i < link.device.events().size(); ++i) {
    events.push_back(link.device.events()[i].what + " " + link.device.events()[i].detail);
  }
  // The command went out a second before: nothing was left to wait for.
  // The hello answers the command and the receiver's OK the host's OK.
  EXPECT_EQ(events, (std::vector<std::string>{"drain 0", "settings 4800 8N1", "drain 0", "settings 115200 8N1",
                                              "answer ", "answer "}));
}

TEST(Handshake, HelloOnlyOnTheFourthAttempt) {
  FoundLink link;
  link.receiver.hello_after_commands = 4;
  EXPECT_EQ(EnterUploadMode(link.ctx), umStandard);

  const Messages messages = link.HandshakeMessages();
  EXPECT_EQ(Messages(messages.begin(), messages.begin() + 5),
            (Messages{"Set detailed map upload mode",
                      "Set COM1: baud=115200 parity=N data=8 stop=1", "trying..1", "trying..2",
                      "trying..3"}));
  EXPECT_EQ(link.clock.sleeps, (std::vector<uint32_t>{1000, 2000, 3000, 4000}));
  int commands = 0;
  for (const auto& write : link.HandshakeWrites()) {
    if (write.bytes.size() == 24) {
      ++commands;
      // Each command goes out at the discovery rate, the line set back first.
      EXPECT_EQ(write.baud, 4800u);
    }
  }
  EXPECT_EQ(commands, 4);
}

TEST(Handshake, NoHelloFailsAfterFourAttemptsInAboutSixteenSeconds) {
  FoundLink link;
  link.receiver.send_hello = false;
  link.state.RepairMode = false;
  const uint32_t start = link.clock.TickCount();
  EXPECT_EQ(EnterUploadMode(link.ctx), umNone);

  const Messages messages = link.HandshakeMessages();
  EXPECT_EQ(messages.back(), "Can not set map transfer mode ");
  EXPECT_EQ(link.feedback.Status(), "Can not set map transfer mode");
  EXPECT_EQ(messages[messages.size() - 2], "trying..3");
  // The LF left by discovery is read and dropped in the first wait; then
  // four 1500 ms silent reads after 1 + 2 + 3 + 4 s of pauses; the end
  // frame is written and not waited for.
  EXPECT_EQ(link.clock.Since(start), 16000u);
  EXPECT_EQ(link.device.PendingInput(), 0u);
}

// A receiver whose hello was lost on the line may be in upload mode all the
// same: the handshake that gives up lets it go with the end frame at the
// upload speed, as a stop at that point does, before it says it gave up.
// Nothing else on the wire changes.
TEST(Handshake, GivingUpSendsTheEndFrameAtTheUploadSpeed) {
  const Bytes end_frame{0x5B, 0, 0, 0, 0, 0x5D};
  for (const bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "repair path" : "command path");
    FoundLink link;
    link.receiver.send_hello = false;
    if (repair) {
      link.state.RepairMode = true;
      link.settings.Choose(ChoiceList::Ports, 0);
    }
    std::string said_before_end_frame;
    link.device.before_write = [&](const StopSignal*) { said_before_end_frame = link.feedback.LastLogLine(); };
    EXPECT_EQ(EnterUploadMode(link.ctx), umNone);

    const auto writes = link.HandshakeWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().bytes, end_frame);
    EXPECT_EQ(writes.back().baud, 115200u);
    EXPECT_EQ(said_before_end_frame, "trying..3");
    // Before it: the four commands at the receiver's rate, or nothing at all.
    const std::vector<ScriptedDevice::WriteRecord> before(writes.begin(), writes.end() - 1);
    EXPECT_EQ(before.size(), repair ? 0u : 4u);
    for (const auto& write : before) {
      EXPECT_EQ(write.bytes, ToBytes("$PMGNCMD,MPUPLOAD,2*72\r\n"));
      EXPECT_EQ(write.baud, 4800u);
    }
    const Messages messages = link.HandshakeMessages();
    EXPECT_EQ(Messages(messages.end() - 4, messages.end()),
              (Messages{"trying..1", "trying..2", "trying..3", "Can not set map transfer mode "}));
    EXPECT_FALSE(link.state.RepairMode);
  }
}

TEST(Handshake, NoOkAnswerStillSendsTheGoByte) {
  FoundLink link;
  link.receiver.answer_ok = false;
  EXPECT_EQ(EnterUploadMode(link.ctx), umStandard);
  EXPECT_EQ(link.HandshakeMessages(),
            (Messages{"Set detailed map upload mode",
                      "Set COM1: baud=115200 parity=N data=8 stop=1", "GPS -> Hello", "Host -> OK",
                      "Host -> $6A"}));
  EXPECT_EQ(link.HandshakeWrites().back().bytes, Bytes{0x6A});
}

TEST(Handshake, TheHelloByteIsNotTakenForTheOkAnswer) {
  FoundLink link;
  link.receiver.answer_ok = false;
  // Noise before the hello, and a second 0xAA after it: neither is the OK.
  link.device.responder = [&, inner = link.device.responder](ScriptedDevice& dev,
                                                            const ScriptedDevice::WriteRecord& w) {
    if (w.bytes.size() == 24) {
      dev.SendAfter(400, Bytes{'$', 'G', 'P', 0x00, 0xFF, 0xAA, 0xAA});
      return;
    }
    inner(dev, w);
  };
  EXPECT_EQ(EnterUploadMode(link.ctx), umStandard);
  const Messages messages = link.HandshakeMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "GPS -> OK"), 0);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "GPS -> Hello"), 1);
}

// A receiver that keeps talking at 115200 and never sends what the
// handshake waits for: each wait ends at its share of the handshake's one
// bound, and the whole handshake (all four tries, or the hello and the
// optional OK) is over within 30 s plus one read, not 30 s a wait.
struct TalkCase {
  const char* name;
  bool hello;          // the hello comes at once after the first command, then the talk
  UploadMode result;
  int commands;        // upload commands written
  uint32_t at_least_ms, at_most_ms;  // the handshake's length in virtual time
};

void PrintTo(const TalkCase& c, std::ostream* os) { *os << c.name; }

class TalkingReceiver : public ::testing::TestWithParam<TalkCase> {};

TEST_P(TalkingReceiver, TheHandshakeKeepsItsOneBound) {
  const TalkCase& c = GetParam();
  FoundLink link;
  link.receiver.send_hello = false;
  link.receiver.answer_ok = false;
  link.device.responder = [&, inner = link.device.responder, talking = false](
                              ScriptedDevice& dev, const ScriptedDevice::WriteRecord& w) mutable {
    inner(dev, w);
    if (w.bytes.size() != 24 || talking) return;
    talking = true;
    // 100 s of talk, a byte every 5 ms, after the first command (and the hello).
    if (c.hello) dev.SendAfter(1100, Bytes{0xAA});
    dev.SendAfter(1200, Bytes(20'000, 'x'), 5);
  };
  const uint32_t start = link.clock.TickCount();
  EXPECT_EQ(EnterUploadMode(link.ctx), c.result);
  const uint32_t spent = link.clock.Since(start);
  EXPECT_GE(spent, c.at_least_ms);
  EXPECT_LE(spent, c.at_most_ms);
  int commands = 0;
  for (const auto& write : link.HandshakeWrites()) commands += write.bytes.size() == 24 ? 1 : 0;
  EXPECT_EQ(commands, c.commands);
  const Messages messages = link.HandshakeMessages();
  if (c.result == umNone) {
    EXPECT_EQ(messages.back(), "Can not set map transfer mode ");
    EXPECT_EQ(messages[messages.size() - 2], "trying..3");
  } else {
    // No OK came: the go byte follows all the same, once the bound is over.
    EXPECT_EQ(messages.back(), "Host -> $6A");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "GPS -> OK"), 0);
    EXPECT_EQ(link.HandshakeWrites().back().bytes, Bytes{0x6A});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Handshake, TalkingReceiver,
    ::testing::Values(
        // Four tries, each wait ending 3.5 s into the talk: 10 s of pauses
        // and four waits of about 3.5 s.
        TalkCase{"NoHelloFailsAfterFourTriesWithinTheBound", false, umNone, 4, 20'000, 30'000},
        // The hello at once, then talk without the OK: the OK wait ends
        // when the handshake's 30 s are over.
        TalkCase{"NoOkWaitsOnlyUntilTheBound", true, umStandard, 1, 30'000, 31'500}),
    [](const auto& p) { return std::string(p.param.name); });

struct KindCase {
  const char* name;
  bool detail, primary, secondary, legacy_family;
  std::vector<std::string> commands;
  std::string first_message;
  UploadMode mode;
};

// Names the case in test listings.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class MapKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(MapKinds, CommandsKindNameAndMode) {
  const KindCase& c = GetParam();
  FoundLink link;
  link.settings.SetOn(Option::DetailedMap, c.detail);
  link.settings.SetOn(Option::PrimaryBasemap, c.primary);
  link.settings.SetOn(Option::SecondaryBasemap, c.secondary);
  link.settings.SetOn(Option::LegacyReceiver, c.legacy_family);
  if (c.commands.empty()) link.receiver.hello_after_commands = 0;

  if (c.commands.empty()) {
    // With no command the receiver sends its hello anyway in this case.
    link.device.SendAfter(500, Bytes{0xAA});
  }
  EXPECT_EQ(EnterUploadMode(link.ctx), c.mode);
  std::vector<std::string> commands;
  for (const auto& write : link.HandshakeWrites()) {
    if (write.bytes.size() == 24) commands.emplace_back(write.bytes.begin(), write.bytes.end());
  }
  EXPECT_EQ(commands, c.commands);
  EXPECT_EQ(link.HandshakeMessages().front(), c.first_message);
}

INSTANTIATE_TEST_SUITE_P(
    Handshake, MapKinds,
    ::testing::Values(
        KindCase{"Detail", true, false, false, true, {"$PMGNCMD,MPUPLOAD,2*72\r\n"},
                 "Set detailed map upload mode", umStandard},
        KindCase{"PrimaryNewerFamily", false, true, false, false, {"$PMGNCMD,MPUPLOAD,1*71\r\n"},
                 "Set primary basemap upload mode", umStandard},
        KindCase{"PrimaryOlderFamily", false, true, false, true, {"$PMGNCMD,MPUPLOAD,1*71\r\n"},
                 "Set primary basemap upload mode", umLegacyPrimary},
        KindCase{"Secondary", false, false, true, true, {"$PMGNCMD,MPUPLOAD,3*73\r\n"},
                 "Set secondary basemap upload mode", umStandard},
        KindCase{"AllCheckedSendsEachInOrderAndNamesTheLast", true, true, true, true,
                 {"$PMGNCMD,MPUPLOAD,2*72\r\n", "$PMGNCMD,MPUPLOAD,1*71\r\n",
                  "$PMGNCMD,MPUPLOAD,3*73\r\n"},
                 "Set secondary basemap upload mode", umLegacyPrimary},
        KindCase{"NoneCheckedSendsNothing", false, false, false, false, {},
                 "Set  upload mode", umStandard}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Handshake, RepairPathOpensTheSelectedPortAtTheUploadSpeed) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy);
    TestLink link;
    link.device.AddPort("COM2");
    link.state.RepairMode = true;
    link.settings.Choose(ChoiceList::Ports, 1);
    link.settings.SetOn(Option::PrimaryBasemap, legacy);
    link.settings.SetOn(Option::LegacyReceiver, true);
    FakeReceiver receiver;
    receiver.Attach(link.device);
    // A receiver put into upload mode by hand keeps sending its hello.
    link.device.before_read = [&](const StopSignal*) {
      if (link.device.PendingInput() == 0 && !receiver.in_upload) link.device.SendAfter(100, Bytes{0xAA});
    };

    EXPECT_EQ(EnterUploadMode(link.ctx), legacy ? umLegacyPrimary : umStandard);
    EXPECT_EQ(link.feedback.Messages(),
              (Messages{"Port COM2 opened", "Set  upload mode",
                        "Set COM2: baud=115200 parity=N data=8 stop=1", "GPS -> Hello",
                        "Host -> OK", "GPS -> OK", "Host -> $6A"}));
    EXPECT_EQ(link.state.LineSettings, (LineConfig{115200, 8, LineConfig::Parity::None, 1}));
    EXPECT_EQ(link.device.timeouts(), kStandardTimeouts);
    for (const auto& write : link.device.writes()) {
      EXPECT_EQ(write.baud, 115200u);
      EXPECT_EQ(write.bytes.size(), 1u);  // no command goes out
    }
    EXPECT_FALSE(link.state.RepairMode);
  }
}

TEST(Handshake, RepairPathWithNoPortSelectedFailsWithTheOpenMessageOnly) {
  TestLink link;
  link.device.AddPort("COM1");
  link.state.RepairMode = true;
  EXPECT_EQ(EnterUploadMode(link.ctx), umNone);
  EXPECT_EQ(link.feedback.Messages(), Messages{"Cannot open port "});
  EXPECT_FALSE(link.state.RepairMode);
}

}  // namespace
