#include "serial/network/com_port_session.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/com_port_wire.h"

namespace {

using com_port_wire::Bytes;
using com_port_wire::Join;
using com_port_wire::kDo;
using com_port_wire::kDont;
using com_port_wire::kIac;
using com_port_wire::kServerGreeting;
using com_port_wire::kWill;
using com_port_wire::kWont;
Bytes Answer(uint8_t code, const Bytes& value) { return com_port_wire::ComPort(code, value); }

// Feeds `wire` in pieces of `piece` bytes; the line's data comes back.
Bytes Feed(ComPortSession& session, const Bytes& wire, size_t piece) {
  Bytes data;
  for (size_t at = 0; at < wire.size(); at += piece) {
    session.Receive(std::span(wire).subspan(at, std::min(piece, wire.size() - at)), data);
  }
  return data;
}

TEST(ComPortNegotiation, AsksForBinaryBothWaysAndLineControl) {
  ComPortSession session(true);
  EXPECT_EQ(session.Start(), (Bytes{kIac, kWill, 0, kIac, kDo, 0, kIac, kWill, 44}));
  EXPECT_EQ(session.NegotiationState(), ComPortSession::Negotiation::Pending);
}

TEST(ComPortNegotiation, AnswersEachOfferOnceAndRefusesWhatItDoesNotUse) {
  for (size_t piece : {kServerGreeting.size(), size_t{1}, size_t{2}, size_t{5}}) {
    ComPortSession session(true);
    session.Start();
    EXPECT_TRUE(Feed(session, kServerGreeting, piece).empty());
    // The server's own DO/WILL BINARY and DO COM-PORT-OPTION answer our
    // requests: nothing more is said about them. SUPPRESS-GO-AHEAD is
    // refused both ways and its ECHO refused; DONT ECHO needs no answer.
    EXPECT_EQ(session.TakeOutgoing(), (Bytes{kIac, kDont, 3, kIac, kWont, 3, kIac, kDont, 1})) << piece;
    EXPECT_EQ(session.NegotiationState(), ComPortSession::Negotiation::Ready) << piece;
    // The server's answers to our requests, coming after its own offers,
    // start no loop: no further word.
    Feed(session, {kIac, kDo, 0, kIac, kWill, 0, kIac, kDo, 44, kIac, kDont, 3}, piece);
    EXPECT_TRUE(session.TakeOutgoing().empty()) << piece;
  }
}

TEST(ComPortNegotiation, RefusalOfLineControlOrBinaryIsTold) {
  struct Case {
    Bytes server;
    const char* refused;
  };
  const Case cases[] = {
      {{kIac, kDo, 0, kIac, kWill, 0, kIac, kDont, 44}, "COM-PORT-OPTION"},
      {{kIac, kDont, 0, kIac, kWill, 0, kIac, kDo, 44}, "BINARY"},
      {{kIac, kDo, 0, kIac, kWont, 0, kIac, kDo, 44}, "BINARY"},
  };
  for (const Case& c : cases) {
    ComPortSession session(true);
    session.Start();
    Feed(session, c.server, 1);
    EXPECT_EQ(session.NegotiationState(), ComPortSession::Negotiation::Refused) << c.refused;
    EXPECT_EQ(session.RefusedOption(), c.refused);
  }
}

TEST(ComPortNegotiation, WithoutLineControlAComPortRequestIsRefused) {
  ComPortSession session(false);
  EXPECT_EQ(session.Start(), (Bytes{kIac, kWill, 0, kIac, kDo, 0}));
  Feed(session, {kIac, kDo, 0, kIac, kWill, 0, kIac, kDo, 44}, 1);
  EXPECT_EQ(session.TakeOutgoing(), (Bytes{kIac, kWont, 44}));
  EXPECT_EQ(session.NegotiationState(), ComPortSession::Negotiation::Ready);
}

TEST(ComPortNegotiation, AnOptionTakenBackIsAnsweredOnce) {
  ComPortSession session(true);
  session.Start();
  Feed(session, kServerGreeting, 1);
  session.TakeOutgoing();
  Feed(session, {kIac, kWont, 0, kIac, kWont, 0}, 1);
  EXPECT_EQ(session.TakeOutgoing(), (Bytes{kIac, kDont, 0}));
  EXPECT_EQ(session.NegotiationState(), ComPortSession::Negotiation::Refused);
}

ComPortSession ReadySession() {
  ComPortSession session(true);
  session.Start();
  Bytes data;
  session.Receive(kServerGreeting, data);
  session.TakeOutgoing();
  return session;
}

TEST(ComPortSettings, SentTogetherAndConfirmedByTheirEchoes) {
  ComPortSession session = ReadySession();
  EXPECT_EQ(session.RequestLineSettings({4800, 8, LineConfig::Parity::None, 1}),
            Join({Answer(1, {0x00, 0x00, 0x12, 0xC0}), Answer(2, {8}), Answer(3, {1}), Answer(4, {1})}));
  EXPECT_EQ(session.LineSettingsAnswer(), ComPortSession::Answer::Pending);
  // The answers, with notifications and line data among them: the modem
  // state is nothing to the upload, the line state's overrun and framing
  // errors are notes for the trace, its transmitter bits are not.
  const Bytes wire = Join({Answer(101, {0x00, 0x00, 0x12, 0xC0}), Answer(107, {0x30}), {0x24, 0x47},
                           Answer(102, {8}), Answer(103, {1}), Answer(106, {0x6A}), Answer(104, {1}),
                           Answer(106, {0x60})});
  for (size_t piece = 1; piece <= wire.size(); ++piece) {
    ComPortSession each = ReadySession();
    each.RequestLineSettings({4800, 8, LineConfig::Parity::None, 1});
    const Bytes data = Feed(each, wire, piece);
    EXPECT_EQ(data, (Bytes{0x24, 0x47})) << piece;
    EXPECT_EQ(each.LineSettingsAnswer(), ComPortSession::Answer::Confirmed) << piece;
    EXPECT_EQ(each.TakeLineNotes(),
              (std::vector<std::string>{"line error: overrun (a byte came before the last was taken)",
                                        "line error: framing (a byte without its stop bit: another rate?)"}))
        << piece;
    EXPECT_TRUE(each.TakeLineNotes().empty()) << "each note is handed out once";
  }
}

TEST(ComPortSettings, TheServersFlowControlIsANoteForTheTrace) {
  ComPortSession session = ReadySession();
  EXPECT_EQ(Feed(session, Join({Answer(108, {}), {0x41}, Answer(109, {})}), 1), (Bytes{0x41}));
  EXPECT_EQ(session.TakeLineNotes(), (std::vector<std::string>{"the server holds the data back (flow control)",
                                                               "the server takes data again (flow control)"}));
}

TEST(ComPortSettings, AnswersStillMissingAreNamed) {
  ComPortSession session = ReadySession();
  session.RequestLineSettings({115200, 8, LineConfig::Parity::None, 1});
  Feed(session, Join({Answer(102, {8}), Answer(103, {1})}), 3);
  EXPECT_EQ(session.LineSettingsAnswer(), ComPortSession::Answer::Pending);
  EXPECT_EQ(session.UnansweredSettings(), "SET-BAUDRATE, SET-STOPSIZE");
}

TEST(ComPortSettings, ARefusedOrChangedValueSaysWhich) {
  struct Case {
    LineConfig wanted;
    Bytes answers;
    const char* difference;
  };
  const Case cases[] = {
      {{4800, 8, LineConfig::Parity::None, 1},
       Join({Answer(101, {0x00, 0x00, 0x25, 0x80}), Answer(102, {8}), Answer(103, {1}), Answer(104, {1})}),
       "the server set 9600 baud instead of 4800 baud"},
      // Differs as soon as one answer differs, the rest still missing.
      {{4800, 8, LineConfig::Parity::None, 1}, Answer(102, {7}), "the server set 7 data bits instead of 8 data bits"},
      {{4800, 8, LineConfig::Parity::Even, 2},
       Join({Answer(103, {1}), Answer(104, {3})}),
       "the server set parity none instead of parity even; the server set 1.5 stop bits instead of 2 stop bits"},
      {{255, 8, LineConfig::Parity::None, 1}, Answer(101, {0x00, 0x00, 0x00, 0x00}),
       "the server set 0 baud instead of 255 baud"},
      {{4800, 8, LineConfig::Parity::None, 1}, Answer(101, {0x03}),
       "the server answered SET-BAUDRATE with a 1-byte value"},
  };
  for (const Case& c : cases) {
    ComPortSession session = ReadySession();
    session.RequestLineSettings(c.wanted);
    Feed(session, c.answers, 1);
    EXPECT_EQ(session.LineSettingsAnswer(), ComPortSession::Answer::Differs) << c.difference;
    EXPECT_EQ(session.LineSettingsDifference(), c.difference);
  }
}

TEST(ComPortSettings, AnAnswerToTheRateWithAnIacInItIsRead) {
  ComPortSession session = ReadySession();
  session.RequestLineSettings({255, 8, LineConfig::Parity::None, 1});
  Feed(session, Join({Answer(101, {0x00, 0x00, 0x00, 0xFF}), Answer(102, {8}), Answer(103, {1}), Answer(104, {1})}),
       1);
  EXPECT_EQ(session.LineSettingsAnswer(), ComPortSession::Answer::Confirmed);
}

// The server answers in the order it was asked: answers to commands given
// up on arrive before those of the next request and must not confirm it.
TEST(ComPortSettings, AnAnswerThatComesAfterItsRequestWasGivenUpOnCountsForNoLaterOne) {
  const Bytes answers4800 = Join({Answer(101, {0x00, 0x00, 0x12, 0xC0}), Answer(102, {8}), Answer(103, {1}),
                                  Answer(104, {1})});
  const Bytes answers9600 = Join({Answer(101, {0x00, 0x00, 0x25, 0x80}), Answer(102, {8}), Answer(103, {1}),
                                  Answer(104, {1})});
  ComPortSession session = ReadySession();
  session.RequestLineSettings({4800, 8, LineConfig::Parity::None, 1});
  // The data size and parity came in time; the rate and stop size did not.
  Feed(session, Join({Answer(102, {8}), Answer(103, {1})}), 1);
  session.RequestLineSettings({9600, 8, LineConfig::Parity::None, 1});
  // The late rate and stop size answers say 4800 and 1: with the 9600
  // request's data size and parity answers, they would make it "confirmed".
  Feed(session, Join({Answer(101, {0x00, 0x00, 0x12, 0xC0}), Answer(104, {1}), Answer(102, {8}),
                      Answer(103, {1})}),
       1);
  EXPECT_EQ(session.LineSettingsAnswer(), ComPortSession::Answer::Pending);
  EXPECT_EQ(session.UnansweredSettings(), "SET-BAUDRATE, SET-STOPSIZE");
  Feed(session, Join({Answer(101, {0x00, 0x00, 0x25, 0x80}), Answer(104, {1})}), 1);
  EXPECT_EQ(session.LineSettingsAnswer(), ComPortSession::Answer::Confirmed);

  // A whole request given up on, then its answers and the next one's.
  ComPortSession again = ReadySession();
  again.RequestLineSettings({4800, 8, LineConfig::Parity::None, 1});
  again.RequestLineSettings({9600, 8, LineConfig::Parity::None, 1});
  Feed(again, answers4800, 2);
  EXPECT_EQ(again.LineSettingsAnswer(), ComPortSession::Answer::Pending);
  Feed(again, answers9600, 2);
  EXPECT_EQ(again.LineSettingsAnswer(), ComPortSession::Answer::Confirmed);
}

TEST(ComPortPurge, DataBeforeTheAnswerIsDroppedAndDataAfterItKept) {
  const Bytes wire = Join({{0x8E, 0x00, 0x01}, Answer(107, {0x30}), {0xFF, 0xFF}, Answer(112, {1}),
                           {0x8E, 0xFF, 0xFF, 0x02}});
  for (size_t piece = 1; piece <= wire.size(); ++piece) {
    ComPortSession session = ReadySession();
    EXPECT_EQ(session.RequestPurge(), Answer(12, {1}));
    EXPECT_TRUE(session.PurgePending());
    EXPECT_EQ(Feed(session, wire, piece), (Bytes{0x8E, 0xFF, 0x02})) << piece;
    EXPECT_FALSE(session.PurgePending());
  }
}

TEST(ComPortPurge, DataCountsAgainOnceTheWaitEnds) {
  ComPortSession session = ReadySession();
  session.RequestPurge();
  EXPECT_TRUE(Feed(session, {0x41}, 1).empty());
  session.EndPurgeWait();
  EXPECT_EQ(Feed(session, {0x42}, 1), Bytes{0x42});
}

TEST(ComPortPurge, TheLateAnswerOfAPurgeGivenUpOnDoesNotEndTheNextOne) {
  ComPortSession session = ReadySession();
  session.RequestPurge();
  session.EndPurgeWait();
  session.RequestPurge();
  // The first purge's answer, then bytes that left the server before the
  // second purge reached it, then the second's answer.
  EXPECT_EQ(Feed(session, Join({Answer(112, {1}), {0x41}, Answer(112, {1}), {0x42}}), 1), Bytes{0x42});
  EXPECT_FALSE(session.PurgePending());
}

}  // namespace
