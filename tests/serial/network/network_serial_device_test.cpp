#include "serial/network/network_serial_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "serial/line_time.h"
#include "serial/runtime/clock.h"
#include "serial/port_router.h"
#include "serial/runtime/stop_signal.h"
#include "serial/tracing_serial_device.h"
#include "support/captured_stream.h"
#include "support/com_port_wire.h"
#include "support/loopback_socket.h"

namespace {

using namespace std::chrono_literals;
using com_port_wire::Bytes;
using com_port_wire::ComPort;
using com_port_wire::Join;
using com_port_wire::kIac;
using SteadyClock = std::chrono::steady_clock;
using test_support::kNoSocket;
using test_support::SocketHandle;

// What the client answers to ser2net's greeting: its requests, then its
// refusals of SUPPRESS-GO-AHEAD and ECHO.
const Bytes& kGreeting = com_port_wire::kServerGreeting;
const Bytes kClientNegotiation{kIac, 251, 0, kIac, 253, 0, kIac, 251, 44,
                               kIac, 254, 3, kIac, 252, 3, kIac, 254, 1};

const Bytes kPurge = ComPort(12, {1});
const Bytes kPurgeAnswer = ComPort(112, {1});
Bytes SettingsFor(uint32_t rate) { return com_port_wire::LineSettings(rate, 0); }
Bytes AnswersFor(uint32_t rate) { return com_port_wire::LineSettings(rate, 100); }

// The server's end of the one connection.
class ServerSide {
 public:
  explicit ServerSide(SocketHandle socket) : socket_(socket) {}

  // What came within `timeout`, at most `count` bytes.
  Bytes Read(size_t count, std::chrono::milliseconds timeout = 3s) {
    Bytes bytes;
    const auto end = SteadyClock::now() + timeout;
    while (bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
      if (left.count() <= 0 || !test_support::WaitReadable(socket_, static_cast<int>(left.count()))) break;
      // What has come, up to what is still wanted: never a byte beyond it.
      uint8_t chunk[4096];
      const long got = test_support::ReceiveSome(socket_, chunk, std::min(sizeof chunk, count - bytes.size()));
      if (got <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + got);
      last_byte_at_ = SteadyClock::now();
    }
    return bytes;
  }
  // Everything until the client's end of the connection.
  Bytes ReadToEnd(std::chrono::milliseconds timeout = 3s) { return Read(SIZE_MAX, timeout); }
  void Expect(const Bytes& wanted, const char* what) { EXPECT_EQ(Read(wanted.size()), wanted) << what; }
  void Send(const Bytes& bytes) {
    ASSERT_EQ(test_support::SendSome(socket_, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }
  // The negotiation and the first purge, answered as ser2net answers them.
  void Accept() {
    Send(kGreeting);
    Expect(kClientNegotiation, "negotiation");
    Expect(kPurge, "purge at the start");
    Send(kPurgeAnswer);
  }
  // A Configure of `rate`, 8N1, confirmed.
  void Confirm(uint32_t rate) {
    Expect(SettingsFor(rate), "line settings");
    Send(AnswersFor(rate));
  }
  SteadyClock::time_point LastByteAt() const { return last_byte_at_; }
  // Sends `chunk` again and again, reading nothing, until the client has gone.
  void SendForever(const Bytes& chunk) {
    while (test_support::SendSome(socket_, chunk.data(), chunk.size()) > 0) {
    }
  }

 private:
  SocketHandle socket_;
  SteadyClock::time_point last_byte_at_{};
};

// A server on 127.0.0.1 for one connection, run by a script on a thread of
// its own; it closes the connection when the script ends.
class FakeServer {
 public:
  using Script = std::function<void(ServerSide&)>;
  // `receive_buffer`: the size of the server's receive buffer, when it
  // should fill soon (a server that reads nothing).
  explicit FakeServer(Script script, int receive_buffer = 0) {
    listener_ = test_support::ListenOnLoopback(port_, receive_buffer);
    EXPECT_NE(listener_, kNoSocket);
    thread_ = std::thread([this, script = std::move(script)] {
      const SocketHandle socket = test_support::AcceptWithin(listener_, 5000);
      if (socket == kNoSocket) return;
      ServerSide side(socket);
      script(side);
      test_support::CloseSocket(socket);
    });
  }
  ~FakeServer() {
    thread_.join();
    if (listener_ != kNoSocket) test_support::CloseSocket(listener_);
  }
  std::string Name(const std::string& scheme = "rfc2217") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  uint16_t Port() const { return port_; }

 private:
  SocketHandle listener_ = kNoSocket;
  uint16_t port_ = 0;
  std::thread thread_;
};

NetworkSerialDevice::Limits ShortLimits() {
  NetworkSerialDevice::Limits limits;
  limits.connect = 2000ms;
  limits.answer = 300ms;
  limits.close = 500ms;
  return limits;
}

constexpr LineConfig k4800{4800, 8, LineConfig::Parity::None, 1};
#ifdef _WIN32
// A local port that no system has.
constexpr const char* kMissingLocalPort = "COM256";
#else
constexpr const char* kMissingLocalPort = "/dev/gpsupload-no-such-port";
#endif
constexpr CommTimeouts kShortReads{0, 0, 200, 0, 0};

class FixedClock : public Clock {
 public:
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t, const StopSignal*) override {}
};

double MillisecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

TEST(NetworkSerialDevice, NegotiatesConfirmsTheLineAndCarriesTheLinesBytes) {
  FakeServer server([](ServerSide& side) {
    side.Accept();
    side.Expect(SettingsFor(4800), "line settings");
    // The answers in pieces, a modem-state notification among them.
    const Bytes answers = AnswersFor(4800);
    side.Send(Bytes(answers.begin(), answers.begin() + 5));
    std::this_thread::sleep_for(5ms);
    side.Send(Join({Bytes(answers.begin() + 5, answers.begin() + 10), ComPort(107, {0x30}),
                    Bytes(answers.begin() + 10, answers.end() - 1)}));
    std::this_thread::sleep_for(5ms);
    side.Send(Bytes(answers.end() - 1, answers.end()));
    // A frame with 0xFF in it reaches the line once, the IAC undoubled.
    side.Expect({0x5B, 0xFF, 0xFF, 0x5D}, "data");
    // The far line's overrun, reported by the server among the line's bytes.
    side.Send(Join({{0x8E, kIac, kIac}, ComPort(106, {0x62}), {0x01}}));
  });
  NetworkSerialDevice network(ShortLimits());
  CapturedStream out;
  FixedClock clock;
  {
    TracingSerialDevice device(network, clock, out.get());
    device.SetTimeouts(kShortReads);
    ASSERT_TRUE(device.Open(server.Name(), nullptr)) << device.LastOpenError();
    EXPECT_EQ(device.Configure(k4800, nullptr), LineResult::Done);
    const Bytes frame{0x5B, 0xFF, 0x5D};
    device.Write(frame.data(), frame.size(), nullptr);
    Bytes read;
    uint8_t byte = 0;
    while (device.ReadByte(byte, nullptr) == LineResult::Done) read.push_back(byte);
    EXPECT_EQ(read, (Bytes{0x8E, 0xFF, 0x01}));
  }
  const std::string trace = out.Close();
  const std::string port = std::to_string(server.Port());
  EXPECT_EQ(trace,
            "     0.000      - = open rfc2217://127.0.0.1:" + port + "\n" +
            "     0.000      - = connected to 127.0.0.1 port " + port + "\n" +
            "     0.000      - = Telnet: BINARY both ways, COM-PORT-OPTION accepted; the server answers "
            "PURGE-DATA\n"
            "     0.000   4800 = line 4800 8N1\n"
            "     0.000   4800 = far line 4800 8N1 confirmed by the server\n"
            "     0.000   4800 > 5B FF 5D\n"
            "     0.000   4800 = line error: overrun (a byte came before the last was taken)\n"
            "     0.000   4800 < 8E FF 01\n"
            "     0.000   4800 = port went away\n");
}

TEST(NetworkSerialDevice, SettingsTheServerRefusesOrLeavesUnansweredAreNotApplied) {
  FakeServer server([](ServerSide& side) {
    side.Accept();
    side.Expect(SettingsFor(4800), "line settings");
    side.Send(Join({ComPort(101, {0x00, 0x00, 0x25, 0x80}), ComPort(102, {8}), ComPort(103, {1}),
                    ComPort(104, {1})}));
    side.Expect(SettingsFor(4800), "line settings again");
    side.Send(Join({ComPort(102, {8}), ComPort(103, {1})}));
    side.ReadToEnd();
  });
  NetworkSerialDevice device(ShortLimits());
  ASSERT_TRUE(device.Open(server.Name(), nullptr)) << device.LastOpenError();
  EXPECT_NE(device.Configure(k4800, nullptr), LineResult::Done);
  EXPECT_EQ(device.LastNotes(),
            std::vector<std::string>{"not applied: the server set 9600 baud instead of 4800 baud"});
  const auto start = SteadyClock::now();
  EXPECT_NE(device.Configure(k4800, nullptr), LineResult::Done);
  const double waited = MillisecondsSince(start);
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, 1500);
  EXPECT_EQ(device.LastNotes(),
            std::vector<std::string>{"no answer to SET-BAUDRATE, SET-STOPSIZE within 300 ms"});
}

// A server that set another rate than asked has changed its far line: it is
// asked for the settings before, so what follows goes at a rate the caller
// knows; a server that will not go back either leaves the port broken. One
// that does not answer in time may have changed its line or not (here its
// answer comes late, the speed changed): it is asked for the settings
// before as well, and only their confirmation makes the line known again.
TEST(NetworkSerialDevice, ARateTheServerSetsOtherwiseIsPutBack) {
  struct Case {
    const char* name;
    uint32_t answer;  // the rate the server answers 115200 with
    std::chrono::milliseconds answer_after;  // past the client's 300 ms: no answer in time
    uint32_t put_back_answer;  // the rate the server answers the put-back with
    LineResult result;
    std::vector<std::string> notes;
  };
  const std::vector<Case> cases{
      {"put back", 9600, 0ms, 4800, LineResult::Refused,
       {"not applied: the server set 9600 baud instead of 115200 baud",
        "far line put back to 4800 8N1, confirmed by the server"}},
      {"not put back", 9600, 0ms, 9600, LineResult::Broken,
       {"not applied: the server set 9600 baud instead of 115200 baud",
        "not applied: the server set 9600 baud instead of 4800 baud",
        "the line's settings before could not be put back"}},
      {"late answer, put back", 115200, 400ms, 4800, LineResult::Refused,
       {"no answer to SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE within 300 ms",
        "far line put back to 4800 8N1, confirmed by the server"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes after;
    {
      FakeServer server([&](ServerSide& side) {
        side.Accept();
        side.Confirm(4800);
        side.Expect(SettingsFor(115200), "the new settings");
        std::this_thread::sleep_for(c.answer_after);
        side.Send(AnswersFor(c.answer));
        side.Expect(SettingsFor(4800), "the settings before");
        side.Send(AnswersFor(c.put_back_answer));
        after = side.ReadToEnd();
      });
      NetworkSerialDevice device(ShortLimits());
      ASSERT_TRUE(device.Open(server.Name(), nullptr)) << device.LastOpenError();
      ASSERT_EQ(device.Configure(k4800, nullptr), LineResult::Done);
      EXPECT_EQ(device.Configure({115200, 8, LineConfig::Parity::None, 1}, nullptr), c.result);
      EXPECT_EQ(device.LastNotes(), c.notes);
      // Put back, the line is as it was: 4800 asked for again is already set.
      if (c.result == LineResult::Refused) {
        EXPECT_EQ(device.Configure(k4800, nullptr), LineResult::Done);
        const uint8_t byte = 0x2A;
        EXPECT_EQ(device.Write(&byte, 1, nullptr), LineResult::Done);
      }
      device.Close();
    }
    if (c.result == LineResult::Refused) {
      ASSERT_FALSE(after.empty()) << "the byte never reached the server";
      EXPECT_EQ(after.front(), 0x2A);
    }
  }
}

// The server switches the far line at once: a change that overtook the
// bytes before it would send their end at the new speed.
TEST(NetworkSerialDevice, ASpeedChangeWaitsForTheLineTimeOfTheBytesBeforeIt) {
  SteadyClock::time_point data_end{};
  SteadyClock::time_point change_at{};
  std::vector<std::string> notes;
  {
    FakeServer server([&](ServerSide& side) {
      side.Accept();
      side.Confirm(9600);
      EXPECT_EQ(side.Read(96).size(), 96u);
      data_end = side.LastByteAt();
      const Bytes settings = SettingsFor(115200);
      EXPECT_EQ(side.Read(1), Bytes{settings[0]});
      change_at = side.LastByteAt();
      side.Expect(Bytes(settings.begin() + 1, settings.end()), "the rest of the settings");
      side.Send(AnswersFor(115200));
      side.ReadToEnd();
    });
    NetworkSerialDevice device(ShortLimits());
    ASSERT_TRUE(device.Open(server.Name(), nullptr)) << device.LastOpenError();
    ASSERT_EQ(device.Configure({9600, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
    const Bytes query(96, 0x24);  // 100 ms at 9600 baud
    device.Write(query.data(), query.size(), nullptr);
    ASSERT_EQ(device.Configure({115200, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
    notes = device.LastNotes();
  }  // the device closes, then the server's thread ends
  const double gap = std::chrono::duration<double, std::milli>(change_at - data_end).count();
  // 100 ms of line time and the 100 ms drain margin, less what the write itself took.
  EXPECT_GE(gap, 190);
  EXPECT_LT(gap, 500);
  ASSERT_EQ(notes.size(), 1u);
  const std::string prefix = "far line 115200 8N1 confirmed by the server after ";
  ASSERT_EQ(notes[0].rfind(prefix, 0), 0u) << notes[0];
  const int waited_ms = std::stoi(notes[0].substr(prefix.size()));
  EXPECT_GT(waited_ms, 150) << notes[0];
  EXPECT_LE(waited_ms, 200) << notes[0];
}

// A raw socket that was never told a rate counts no line time at all: a
// rate nobody asked for (the slowest) would hold every reply's read and
// the wait before the end frame for seconds a frame.
TEST(NetworkSerialDevice, ARawSocketWithoutARateCountsNoLineTime) {
  FakeServer server([](ServerSide& side) { side.ReadToEnd(); });
  NetworkSerialDevice device(ShortLimits());
  ASSERT_TRUE(device.Open(server.Name("socket"), nullptr)) << device.LastOpenError();
  const Bytes frame(1034, 0x5B);
  ASSERT_EQ(device.Write(frame.data(), frame.size(), nullptr), LineResult::Done);
  EXPECT_EQ(device.LineTimeLeft(), std::chrono::microseconds(0));
  const auto start = SteadyClock::now();
  EXPECT_EQ(device.WaitUntilSent(nullptr), LineResult::Done);
  EXPECT_LT(SteadyClock::now() - start, 100ms);
}

// A server far away answers slowly: the device says how long a change of
// settings may take (twice its slowest answer and a margin), so that a
// stop's end frame allows for the switch to 115200.
TEST(NetworkSerialDevice, ASlowServersAnswersSetHowLongASettingsChangeMayTake) {
  FakeServer server([](ServerSide& side) {
    side.Accept();
    for (const uint32_t rate : {4800u, 115200u}) {
      side.Expect(SettingsFor(rate), "line settings");
      std::this_thread::sleep_for(300ms);
      side.Send(AnswersFor(rate));
    }
    side.ReadToEnd();
  });
  NetworkSerialDevice device;
  ASSERT_TRUE(device.Open(server.Name(), nullptr)) << device.LastOpenError();
  EXPECT_LT(device.Abilities().settings_answer, 300ms);
  ASSERT_EQ(device.Configure(k4800, nullptr), LineResult::Done);
  const auto bound = device.Abilities().settings_answer;
  EXPECT_GE(bound, 700ms);
  EXPECT_LT(bound, 1000ms);
  const auto start = SteadyClock::now();
  ASSERT_EQ(device.Configure({115200, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
  EXPECT_LT(SteadyClock::now() - start, bound);
  EXPECT_FALSE(device.Abilities().drain_observable);
  EXPECT_TRUE(device.Abilities().line_control);
}

// The server puts its line back as it found it when the connection ends:
// the last bytes (the end frame) must have had their line time by then.
TEST(NetworkSerialDevice, TheConnectionEndsOnlyAfterTheLineTimeOfTheLastBytes) {
  SteadyClock::time_point data_end{};
  SteadyClock::time_point end_at{};
  {
    FakeServer server([&](ServerSide& side) {
      side.Accept();
      side.Confirm(9600);
      EXPECT_EQ(side.Read(96).size(), 96u);
      data_end = side.LastByteAt();
      EXPECT_TRUE(side.ReadToEnd().empty());
      end_at = SteadyClock::now();
    });
    NetworkSerialDevice device(ShortLimits());
    ASSERT_TRUE(device.Open(server.Name(), nullptr)) << device.LastOpenError();
    ASSERT_EQ(device.Configure({9600, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
    const Bytes frame(96, 0x5B);  // 100 ms at 9600 baud
    device.Write(frame.data(), frame.size(), nullptr);
    device.Close();
  }
  const double gap = std::chrono::duration<double, std::milli>(end_at - data_end).count();
  EXPECT_GE(gap, 100);
  EXPECT_LT(gap, 600);
}

TEST(NetworkSerialDevice, DiscardInputDropsWhatCameAndWhatCrossedThePurge) {
  FakeServer server([](ServerSide& side) {
    side.Accept();
    side.Confirm(4800);
    side.Send({0x41});
    side.Expect(kPurge, "purge");
    side.Send(Join({{0x42}, ComPort(107, {0x00}), {0x43}, kPurgeAnswer, {0x44}}));
    side.ReadToEnd();
  });
  NetworkSerialDevice device(ShortLimits());
  device.SetTimeouts(kShortReads);
  ASSERT_TRUE(device.Open(server.Name(), nullptr)) << device.LastOpenError();
  ASSERT_EQ(device.Configure(k4800, nullptr), LineResult::Done);
  std::this_thread::sleep_for(50ms);  // 0x41 is here, unread
  device.DiscardInput(nullptr);
  uint8_t byte = 0;
  ASSERT_EQ(device.ReadByte(byte, nullptr), LineResult::Done);
  EXPECT_EQ(byte, 0x44);
  EXPECT_NE(device.ReadByte(byte, nullptr), LineResult::Done);
}

TEST(NetworkSerialDevice, OpenFailuresSayWhy) {
  struct Case {
    const char* what;
    FakeServer::Script script;
    OpenFailure failure;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"line control refused",
       [](ServerSide& side) {
         side.Send({kIac, 253, 0, kIac, 251, 0, kIac, 254, 44});
         side.ReadToEnd();
       },
       OpenFailure::NoLineControl, "the server refused COM-PORT-OPTION"},
      {"raw TCP server", [](ServerSide& side) { side.ReadToEnd(); }, OpenFailure::NoAnswer,
       "no Telnet answer within 300 ms"},
      {"hung up at once", [](ServerSide&) {}, OpenFailure::ConnectionClosed, "the server closed the connection"},
  };
  for (const Case& c : cases) {
    FakeServer server(c.script);
    NetworkSerialDevice device(ShortLimits());
    EXPECT_FALSE(device.Open(server.Name(), nullptr)) << c.what;
    EXPECT_EQ(device.LastOpenFailure(), c.failure) << c.what;
    EXPECT_EQ(device.LastOpenError(), c.reason) << c.what;
    EXPECT_FALSE(device.IsOpen());
  }

  NetworkSerialDevice device(ShortLimits());
  EXPECT_FALSE(device.Open("rfc2217://127.0.0.1:" + std::to_string(test_support::FreeLoopbackPort()), nullptr));
  EXPECT_EQ(device.LastOpenFailure(), OpenFailure::ConnectionRefused);
  EXPECT_EQ(device.LastOpenError(), "Connection refused");
  EXPECT_FALSE(device.Open("rfc2217://127.0.0.1", nullptr));
  EXPECT_EQ(device.LastOpenFailure(), OpenFailure::NotFound);
}

// The resolver of the machine that runs the tests decides how fast a name
// fails: it says so, or the connection's time limit ends the wait.
TEST(NetworkSerialDevice, ANameThatDoesNotResolveFailsWithinTheTimeLimit) {
  NetworkSerialDevice device(ShortLimits());
  const auto start = SteadyClock::now();
  EXPECT_FALSE(device.Open("rfc2217://no-such-host.invalid:3333", nullptr));
  EXPECT_LT(MillisecondsSince(start), 3000);
  EXPECT_TRUE(device.LastOpenFailure() == OpenFailure::HostNotFound ||
              device.LastOpenFailure() == OpenFailure::NoAnswer)
      << device.LastOpenError();
  EXPECT_FALSE(device.LastOpenError().empty());
}

TEST(NetworkSerialDevice, AStopEndsAnOpenAtOnce) {
  NetworkSerialDevice::Limits limits = ShortLimits();
  limits.answer = 10s;
  FakeServer server([](ServerSide& side) { side.ReadToEnd(); });  // never answers the negotiation
  NetworkSerialDevice device(limits);
  StopSignal stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.Request();
  });
  const auto start = SteadyClock::now();
  EXPECT_FALSE(device.Open(server.Name(), &stop));
  EXPECT_LT(MillisecondsSince(start), 1000);
  stopper.join();
}

TEST(NetworkSerialDevice, AServerThatHangsUpIsABrokenLineAndRaisesNoSignal) {
  FakeServer server([](ServerSide& side) {
    side.Accept();
    side.Confirm(4800);
    side.Send({0x8E});
  });
  NetworkSerialDevice device(ShortLimits());
  device.SetTimeouts(kShortReads);
  ASSERT_TRUE(device.Open(server.Name(), nullptr)) << device.LastOpenError();
  ASSERT_EQ(device.Configure(k4800, nullptr), LineResult::Done);
  uint8_t byte = 0;
  ASSERT_EQ(device.ReadByte(byte, nullptr), LineResult::Done);
  EXPECT_EQ(byte, 0x8E);
  // Writes to a connection the server has closed (the system answers the
  // second with EPIPE) raise no SIGPIPE, which would end the program.
  std::this_thread::sleep_for(50ms);
  const Bytes frame(1024, 0x55);
  LineResult last_write = LineResult::Done;
  for (int i = 0; i < 3; ++i) {
    last_write = device.Write(frame.data(), frame.size(), nullptr);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(last_write, LineResult::Broken);
  // Gone: each read says so at once instead of waiting out its time-out.
  for (int i = 0; i < 2; ++i) {
    const auto start = SteadyClock::now();
    EXPECT_EQ(device.ReadByte(byte, nullptr), LineResult::Broken);
    EXPECT_LT(MillisecondsSince(start), 100);
  }
  EXPECT_EQ(device.Configure({115200, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Broken);
  EXPECT_TRUE(device.IsOpen());
}

TEST(NetworkSerialDevice, ARawSocketCarriesBytesAsTheyAreAndLeavesSettingsToItsServer) {
  FakeServer server([](ServerSide& side) {
    side.Expect({0xFF, 0x00, 0x5D}, "data");
    side.Send({0xFF, 0xFB, 0x01});
    side.ReadToEnd();
  });
  NetworkSerialDevice device(ShortLimits());
  device.SetTimeouts(kShortReads);
  ASSERT_TRUE(device.Open(server.Name("socket"), nullptr)) << device.LastOpenError();
  EXPECT_EQ(device.LastNotes().back(),
            "raw TCP: no line control; the far line keeps the settings its server gave it");
  EXPECT_EQ(device.Configure(k4800, nullptr), LineResult::Done);
  EXPECT_EQ(device.LastNotes(),
            std::vector<std::string>{"raw TCP has no line control: not applied, the far line keeps its settings"});
  const Bytes data{0xFF, 0x00, 0x5D};
  device.Write(data.data(), data.size(), nullptr);
  Bytes read;
  uint8_t byte = 0;
  while (device.ReadByte(byte, nullptr) == LineResult::Done) read.push_back(byte);
  EXPECT_EQ(read, (Bytes{0xFF, 0xFB, 0x01}));
}

// A close after a stop ends the program: within half a second, whatever the
// server does with the last frames and with its end of the connection.
TEST(NetworkSerialDevice, ACloseEndsWithinHalfASecondWhateverTheServerDoes) {
  for (const bool server_reads : {true, false}) {
    SCOPED_TRACE(server_reads ? "a server that reads and keeps its end open" : "a server that never reads");
    std::atomic<bool> closed{false};
    FakeServer server([&](ServerSide& side) {
      side.Accept();
      side.Confirm(115200);
      if (server_reads) side.ReadToEnd(5s);
      while (!closed) std::this_thread::sleep_for(5ms);
      std::this_thread::sleep_for(100ms);
    }, server_reads ? 0 : 4096);
    NetworkSerialDevice device;
    ASSERT_TRUE(device.Open(server.Name(), nullptr)) << device.LastOpenError();
    ASSERT_EQ(device.Configure({115200, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
    const Bytes frame(1034, 0x55);
    for (int i = 0; i < 4; ++i) device.Write(frame.data(), frame.size(), nullptr);
    const Bytes end_frame{0x5B, 0x00, 0x00, 0x00, 0x00, 0x5D};
    device.Write(end_frame.data(), end_frame.size(), nullptr);
    const auto start = SteadyClock::now();
    device.Close();
    EXPECT_LT(MillisecondsSince(start), 500);
    closed = true;
  }
}

// Input left unread at close would make the system reset the connection
// and drop what had not gone out: the end frame, written last.
TEST(NetworkSerialDevice, TheLastBytesWrittenArriveThoughInputIsLeftUnread) {
  const Bytes end_frame{0x5B, 0x00, 0x00, 0x00, 0x00, 0x5D};
  Bytes received;
  {
    FakeServer server([&](ServerSide& side) {
      side.Send(Bytes(2000, 0x41));
      std::this_thread::sleep_for(100ms);
      received = side.ReadToEnd();
    });
    NetworkSerialDevice device(ShortLimits());
    ASSERT_TRUE(device.Open(server.Name("socket"), nullptr)) << device.LastOpenError();
    std::this_thread::sleep_for(50ms);
    for (uint8_t byte : end_frame) device.Write(&byte, 1, nullptr);
    device.Close();
  }  // the server's thread has ended
  EXPECT_EQ(received, end_frame);
}

// A server that reads nothing and keeps asking for an option: the client's
// refusals find no room, and its writes must neither block nor pile up.
TEST(HostileServer, OneThatNeverReadsAndKeepsAskingHoldsNoWriteLongerThanItsBound) {
  Bytes asking;
  for (int i = 0; i < 4096; ++i) asking.insert(asking.end(), {kIac, 251, 3});  // WILL SUPPRESS-GO-AHEAD
  FakeServer server([&](ServerSide& side) {
    side.Accept();
    side.Confirm(115200);
    side.SendForever(asking);
  }, 4096);
  NetworkSerialDevice::Limits limits = ShortLimits();
  limits.answer = 50ms;
  NetworkSerialDevice device(limits);
  device.SetTimeouts({0, 0, 20, 0, 0});
  ASSERT_TRUE(device.Open(server.Name(), nullptr)) << device.LastOpenError();
  ASSERT_EQ(device.Configure({115200, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
  // Should a write wait for room without end, this stop ends the test.
  StopSignal safety;
  std::thread stopper([&] { safety.WaitFor(20s, [] { return false; }); safety.Request(); });
  // Frames and reply waits, as a transfer goes, until the connection is
  // full both ways: then each write gives up at its bound, a few times over.
  const Bytes frame(1034, 0x55);
  uint8_t byte = 0;
  int gave_up = 0;
  for (int i = 0; i < 1000 && gave_up < 5 && !safety.Requested(); ++i) {
    const auto start = SteadyClock::now();
    const LineResult written = device.Write(frame.data(), frame.size(), &safety);
    // 90 ms of line time and the 50 ms limit.
    EXPECT_LT(MillisecondsSince(start), 300) << "write " << i;
    EXPECT_TRUE(written == LineResult::Done || written == LineResult::TimedOut) << "write " << i;
    if (written == LineResult::TimedOut) ++gave_up;
    EXPECT_EQ(device.ReadByte(byte, &safety), LineResult::TimedOut);
  }
  EXPECT_EQ(gave_up, 5) << "the connection never filled";
  EXPECT_FALSE(safety.Requested());
  // A stop ends a write that waits for room at once. The system may find
  // room for a first long write or two (its send buffer grows), never for
  // many.
  StopSignal stop;
  std::atomic<SteadyClock::rep> stopped_at{0};
  std::thread quick_stop([&] {
    std::this_thread::sleep_for(50ms);
    stopped_at = SteadyClock::now().time_since_epoch().count();
    stop.Request();
  });
  const Bytes long_frame(64 * 1024, 0x55);  // 5.7 s of line time
  LineResult long_write = LineResult::Done;
  SteadyClock::time_point last_write{};
  for (int i = 0; i < 100 && long_write == LineResult::Done; ++i) {
    last_write = SteadyClock::now();
    long_write = device.Write(long_frame.data(), long_frame.size(), &stop);
  }
  EXPECT_EQ(long_write, LineResult::Stopped);
  quick_stop.join();
  // Timed from the stop, or from the start of the write that waited if it
  // came later (the writes that found room take their time on a busy
  // machine).
  const SteadyClock::time_point stopped{SteadyClock::duration(stopped_at.load())};
  EXPECT_LT(MillisecondsSince(std::max(stopped, last_write)), 100);
  safety.Request();
  stopper.join();
}

// A server that stops reading while frames full of 0xFF go out: a write
// gives up at its bound, wherever the connection's buffer cut its bytes.
// When the server reads again, every IAC it finds is still doubled and the
// next write (the end frame) arrives as data, not as a command. Where the
// connection cuts is the system's affair: two frames of the same length on
// the connection, one all pairs, one with its pairs a byte later, so that
// a cut at the same place falls between the two IACs of a pair in one.
TEST(HostileServer, AWriteThatGivesUpLeavesTheTelnetStreamWhole) {
  const Bytes end_frame{0x5B, 0x00, 0x00, 0x00, 0x00, 0x5D};
  for (const bool shifted : {false, true}) {
    SCOPED_TRACE(shifted ? "pairs at odd places" : "pairs at even places");
    std::atomic<bool> read_again{false};
    Bytes received;
    {
      FakeServer server([&](ServerSide& side) {
        side.Accept();
        side.Confirm(921600);
        while (!read_again) std::this_thread::sleep_for(1ms);
        received = side.ReadToEnd();
      }, 4096);
      NetworkSerialDevice::Limits limits = ShortLimits();
      limits.answer = 50ms;
      NetworkSerialDevice device(limits);
      ASSERT_TRUE(device.Open(server.Name(), nullptr)) << device.LastOpenError();
      ASSERT_EQ(device.Configure({921600, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
      // Large writes, so that the connection takes part of one: 180 ms of
      // line time each at this rate.
      Bytes frame(16 * 1024, 0xFF);
      if (shifted) {
        frame.front() = 0x41;
        frame.back() = 0x41;
        frame.insert(frame.begin() + 1, 0xFF);  // 32768 bytes on the connection either way
      }
      LineResult written = LineResult::Done;
      for (int i = 0; i < 20000 && written == LineResult::Done; ++i) {
        written = device.Write(frame.data(), frame.size(), nullptr);
      }
      ASSERT_EQ(written, LineResult::TimedOut);
      read_again = true;
      EXPECT_EQ(device.Write(end_frame.data(), end_frame.size(), nullptr), LineResult::Done);
      device.Close();
    }
    // The line's data out of the Telnet stream after the settings' answer:
    // IAC IAC is a data byte; any other IAC here is a command the server
    // would act on.
    Bytes data;
    size_t stray_commands = 0;
    for (size_t i = 0; i < received.size(); ++i) {
      if (received[i] != kIac) {
        data.push_back(received[i]);
      } else if (i + 1 < received.size() && received[i + 1] == kIac) {
        data.push_back(kIac);
        ++i;
      } else {
        ++stray_commands;
      }
    }
    EXPECT_EQ(stray_commands, 0u);
    ASSERT_GE(data.size(), end_frame.size());
    EXPECT_EQ(Bytes(data.end() - static_cast<std::ptrdiff_t>(end_frame.size()), data.end()), end_frame);
  }
}

// A server that floods the line's data: the purge before each frame drops
// what had come by then and returns, and a stop ends the reply's wait.
TEST(HostileServer, OneThatFloodsKeepsNoPurgeLoopingAndAStopIsHeardAtOnce) {
  FakeServer server([](ServerSide& side) {
    side.Accept();
    side.Confirm(115200);
    side.SendForever(Bytes(4096, 0x8E));
  });
  NetworkSerialDevice device(ShortLimits());
  device.SetTimeouts({0, 0, 2000, 0, 0});
  ASSERT_TRUE(device.Open(server.Name(), nullptr)) << device.LastOpenError();
  ASSERT_EQ(device.Configure({115200, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
  for (int i = 0; i < 5; ++i) {
    const auto start = SteadyClock::now();
    EXPECT_EQ(device.DiscardInput(nullptr), LineResult::Done);
    EXPECT_LT(MillisecondsSince(start), 100) << "purge " << i;
  }
  StopSignal stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.Request();
  });
  const auto start = SteadyClock::now();
  uint8_t byte = 0;
  LineResult read = LineResult::Done;
  while ((read = device.ReadByte(byte, &stop)) == LineResult::Done) {
  }
  EXPECT_EQ(read, LineResult::Stopped);
  EXPECT_LT(MillisecondsSince(start), 150);
  stopper.join();
  device.Close();
}

// Terminate during a close: the wait for the last bytes' line time and the
// wait for a server that keeps its end open both end at once, whether the
// close is the device's own or the router's on the way to the next port of
// a search.
TEST(NetworkSerialDevice, AStopEndsEachWaitOfTheCloseAtOnce) {
  struct Case {
    const char* what;
    size_t written;  // at 1200 baud: 96 bytes are 800 ms of line time
    bool through_router;
  };
  const Case cases[] = {
      {"line time, device", 96, false},
      {"server's end, device", 0, false},
      {"line time, router", 96, true},
      {"server's end, router", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server([](ServerSide& side) {
      side.Accept();
      side.Confirm(1200);
      side.ReadToEnd();
      std::this_thread::sleep_for(500ms);  // the connection held open
    });
    NetworkSerialDevice::Limits limits = ShortLimits();
    limits.close = 1000ms;
    PortRouter router(limits);
    NetworkSerialDevice device(limits);
    SerialDevice& port = c.through_router ? static_cast<SerialDevice&>(router) : device;
    ASSERT_TRUE(port.Open(server.Name(), nullptr)) << port.LastOpenError();
    ASSERT_EQ(port.Configure({1200, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
    const Bytes frame(c.written, 0x5B);
    if (!frame.empty()) {
      ASSERT_EQ(port.Write(frame.data(), frame.size(), nullptr), LineResult::Done);
    }
    StopSignal stop;
    std::atomic<SteadyClock::rep> stopped_at{0};
    std::thread stopper([&] {
      std::this_thread::sleep_for(50ms);
      stopped_at = SteadyClock::now().time_since_epoch().count();
      stop.Request();
    });
    if (c.through_router) {
      EXPECT_FALSE(router.Open(kMissingLocalPort, &stop));
    } else {
      device.Close(&stop);
    }
    stopper.join();
    EXPECT_LT(MillisecondsSince(SteadyClock::time_point(SteadyClock::duration(stopped_at.load()))), 100);
    EXPECT_FALSE(port.IsOpen());
  }
}

TEST(PortRouter, NetworkNamesGoToTheNetworkAndOthersToTheLocalPort) {
  PortRouter router(ShortLimits());
  EXPECT_FALSE(router.Open("rfc2217://127.0.0.1:" + std::to_string(test_support::FreeLoopbackPort()), nullptr));
  EXPECT_EQ(router.LastOpenFailure(), OpenFailure::ConnectionRefused);
  EXPECT_FALSE(router.Open(kMissingLocalPort, nullptr));
  EXPECT_EQ(router.LastOpenFailure(), OpenFailure::NotFound);
#ifndef _WIN32
  EXPECT_EQ(router.LastOpenError(), "No such file or directory");
#endif
  FakeServer server([](ServerSide& side) {
    side.Expect({0x24}, "data");
    side.ReadToEnd();
  });
  ASSERT_TRUE(router.Open(server.Name("socket"), nullptr)) << router.LastOpenError();
  const uint8_t dollar = 0x24;
  router.Write(&dollar, 1, nullptr);
  router.Close();
  EXPECT_FALSE(router.IsOpen());
}

// What the far line reported reaches the trace through the router, as the
// Win32 driver's line errors do: the router is every front end's port.
TEST(PortRouter, PassesOnWhatTheLineReported) {
  FakeServer server([](ServerSide& side) {
    side.Accept();
    side.Send(Join({ComPort(106, {0x70}), {0x8E}}));  // a break, and the transmitter empty
    side.ReadToEnd();
  });
  PortRouter router(ShortLimits());
  router.SetTimeouts(kShortReads);
  ASSERT_TRUE(router.Open(server.Name(), nullptr)) << router.LastOpenError();
  uint8_t byte = 0;
  ASSERT_EQ(router.ReadByte(byte, nullptr), LineResult::Done);
  EXPECT_EQ(byte, 0x8E);
  EXPECT_EQ(router.TakeLineNotes(), (std::vector<std::string>{"line error: break"}));
  EXPECT_TRUE(router.TakeLineNotes().empty());
  router.Close();
}

}  // namespace
