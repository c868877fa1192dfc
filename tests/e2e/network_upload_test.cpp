// Whole uploads to the simulator behind a real ser2net on 127.0.0.1: the
// command line reaches the receiver through rfc2217:// and socket:// ports.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <initializer_list>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e_test.h"
#include "process.h"
#include "support/ser2net_server.h"
#include "trace_text.h"
#include "upload_image.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::string;
using SteadyClock = std::chrono::steady_clock;

class NetworkUpload : public E2eTest {
 protected:
  NetworkUpload() : E2eTest("gpsupload-net") {}
  void SetUp() override {
    ser2net_ = test_support::FindSer2net(GPSUPLOAD_SER2NET);
    if (ser2net_.empty()) GTEST_SKIP() << "ser2net is not installed (make deps installs it)";
    E2eTest::SetUp();
    tty_ = Path("tty");
  }
  void TearDown() override {
    server_.reset();
    E2eTest::TearDown();
  }

  void StartSim(std::vector<std::string> args) {
    args.insert(args.end(), {"--link", tty_, "--out", Path("received.img"), "--timeout", "60"});
    StartSimulator(args, "sim");
    ASSERT_TRUE(LinkCame(tty_, "sim"));
  }

  // ser2net in the foreground, serving the simulator's terminal on a free
  // port: with line control (telnet(rfc2217)) or as raw TCP, the line at
  // `line` until a client changes it.
  void StartServer(bool line_control, const std::string& line) {
    std::string error;
    server_ = test_support::Ser2netServer::Start({ser2net_, tty_, line_control, line, dir_}, error);
    ASSERT_TRUE(server_) << error << ReadFile(Path("ser2net.err")) << ReadFile(Path("ser2net.out"));
    port_ = server_->Port();
  }

  std::string Port(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }

  // Waits until the command line has logged `text`.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = 20s) {
    const auto end = SteadyClock::now() + timeout;
    while (SteadyClock::now() < end) {
      if (ReadFile(Path("cli.out")).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::string Trace() const { return ReadFile(Path("trace.txt")); }

  // The last six writes of the trace are the end-of-transfer frame.
  bool EndFrameWasLast() const { return TraceEndsWithEndFrame(Trace()); }

  std::string ser2net_;
  std::string tty_;
  uint16_t port_ = 0;
  std::unique_ptr<test_support::Ser2netServer> server_;
};

// The search's rate changes and the switch to 115200 reach the far line:
// the first query at 1200 baud goes unanswered, the one at 4800 finds it.
TEST_F(NetworkUpload, Rfc2217FindsTheReceiverAtItsRateAndTheImageArrivesWhole) {
  ASSERT_NO_FATAL_FAILURE(StartSim({}));
  ASSERT_NO_FATAL_FAILURE(StartServer(true, "9600n81"));
  const Bytes image = Pattern(5000, 41);
  EXPECT_EQ(RunCli({"--port", Port("rfc2217"), WriteImage(image)}), 0)
      << ReadFile(Path("cli.out")) << ReadFile(Path("cli.err"));
  const auto lines = CliLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Port " + Port("rfc2217") + " opened");
  EXPECT_EQ(lines[1], "Test 1200:  No responce");
  EXPECT_EQ(lines[2].rfind("Received from GPS: $PMGNVER,", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "OK, Communicated with GPS at 4800");
  EXPECT_TRUE(Contains(lines, "Transmitted:5002 bytes"));
  EXPECT_TRUE(EndFrameWasLast());
  const std::string trace = Trace();
  EXPECT_NE(trace.find("= far line 1200 8N1 confirmed by the server"), std::string::npos) << trace;
  EXPECT_NE(trace.find("= far line 115200 8N1 confirmed by the server"), std::string::npos) << trace;
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image)) << "received image differs";
}

TEST_F(NetworkUpload, CtrlCDuringTheTransferStillGetsTheEndFrameToTheReceiver) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--pace"}));
  ASSERT_NO_FATAL_FAILURE(StartServer(true, "4800n81"));
  auto cli = StartCli({"--port", Port("rfc2217"), "--rate", "4800", WriteImage(Pattern(64 * 1024, 43))});
  ASSERT_TRUE(WaitForOutput("GPS -> Host: (8E 0 1 8E 0 2 )")) << ReadFile(Path("cli.out"));
  // The next frame is written at once and takes 90 ms on the paced line:
  // the stop comes while its reply is awaited, where a transfer spends its
  // time. (A stop that cuts a frame right after its data leaves the end
  // frame where the simulator reads the checksum and the closer: it counts
  // the frame bad and never sees the end frame, over a local port too.)
  std::this_thread::sleep_for(30ms);
  cli->Signal(SIGINT);
  EXPECT_EQ(cli->Wait(10s), 130);
  EXPECT_TRUE(Contains(CliLines(), "Transfer teminated by user"));
  EXPECT_TRUE(EndFrameWasLast());
  // The receiver ends its transfer on the end frame, before the whole image:
  // a summary with a checksum, not "no end frame".
  EXPECT_EQ(SimEnds(), 1);
  const std::string summary = ReadFile(Path("sim.out"));
  EXPECT_NE(summary.find("checksum"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("no end frame"), std::string::npos) << summary;
}

// Ctrl-C while the search waits for an answer through the server: the
// stop, the end frame with its line time at 1200 baud, the connection's
// close and the program's end. The close's own waits under a stop are
// timed in the device's tests; here the bound leaves room for the
// sanitizers' exit (a third of a second).
TEST_F(NetworkUpload, CtrlCDuringTheSearchEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--silent"}));
  ASSERT_NO_FATAL_FAILURE(StartServer(true, "4800n81"));
  auto cli = StartCli({"--port", Port("rfc2217"), WriteImage("abc")});
  ASSERT_TRUE(WaitForOutput("Port " + Port("rfc2217") + " opened")) << ReadFile(Path("cli.out"));
  std::this_thread::sleep_for(300ms);  // the first query's answer is awaited
  const auto interrupted = SteadyClock::now();
  cli->Signal(SIGINT);
  EXPECT_EQ(cli->Wait(10s), 130) << ReadFile(Path("cli.out"));
  EXPECT_LT(SteadyClock::now() - interrupted, 1s);
  EXPECT_TRUE(Contains(CliLines(), "Transfer teminated by user")) << ReadFile(Path("cli.out"));
  EXPECT_TRUE(EndFrameWasLast());
}

// A server that takes the connection and never reads from it: the frames
// fill the connection until a write waits for room that never comes. It
// sends the hello and, once the handshake is past, a reply after reply, so
// that each frame finds one. Ctrl-C then: the end frame gets its line time
// and a short margin, and the program has ended within half a second.
TEST_F(NetworkUpload, CtrlCWithAServerThatNeverReadsEndsWithinHalfASecond) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  const int small = 4096;
  setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  std::atomic<bool> done{false};
  std::thread server([&] {
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    const auto send_bytes = [&](std::initializer_list<uint8_t> bytes) {
      const std::vector<uint8_t> data(bytes);
      return send(connection, data.data(), data.size(), MSG_NOSIGNAL) > 0;
    };
    std::this_thread::sleep_for(100ms);
    send_bytes({0xAA});
    // No OK: the host's wait for it ends on a silent read (1.5 s).
    std::this_thread::sleep_for(2500ms);
    while (!done && send_bytes({0x8E, 0x00, 0x01, 0x8E, 0x00, 0x02})) std::this_thread::sleep_for(1ms);
    close(connection);
  });

  auto cli = StartCli({"--repair", "--port", port, WriteImage(Pattern(16 * 1024 * 1024, 61))});
  ASSERT_TRUE(WaitForOutput("GPS -> Host: (8E 0 1 8E 0 2 )", 20s)) << ReadFile(Path("cli.out"));
  // Frames go out until the connection is full; then the output stands still.
  std::string before = ReadFile(Path("cli.out"));
  for (int quiet = 0; quiet < 30;) {
    std::this_thread::sleep_for(10ms);
    const std::string now = ReadFile(Path("cli.out"));
    quiet = now.size() == before.size() ? quiet + 1 : 0;
    before = now;
  }
  const auto interrupted = SteadyClock::now();
  cli->Signal(SIGINT);
  const auto status = cli->Wait(10s);
  const auto spent = SteadyClock::now() - interrupted;
  done = true;
  server.join();
  close(listener);
  EXPECT_EQ(status, 130) << ReadFile(Path("cli.out"));
  EXPECT_LT(spent, 500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() << " ms";
  EXPECT_TRUE(Contains(CliLines(), "Transfer teminated by user")) << ReadFile(Path("cli.out"));
  EXPECT_FALSE(Contains(CliLines(), "Error was detected, terminated..")) << "the write gave up before the stop";
}

// The server killed in each phase (its connection reset, its line gone):
// the upload ends at once with the status of a missing reply in that phase,
// and says the port went away, as on a local line that hangs up.
struct ServerKill {
  const char* name;
  std::vector<std::string> sim;
  std::vector<std::string> cli;
  size_t image_size;
  const char* kill_after;  // the output line after which the server is killed
  std::chrono::milliseconds delay;  // and how long after it (the erase wait: 0x69 is out)
  int exit_code;
  const char* phase_end;  // the phase's own message after "went away"
};

void PrintTo(const ServerKill& c, std::ostream* os) { *os << c.name; }

class NetworkServerKilled : public NetworkUpload, public ::testing::WithParamInterface<ServerKill> {};

TEST_P(NetworkServerKilled, EndsThePhaseAtOnceAsAHangUpDoes) {
  const ServerKill& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartSim(c.sim));
  ASSERT_NO_FATAL_FAILURE(StartServer(true, "4800n81"));
  std::vector<std::string> args = c.cli;
  args.insert(args.end(), {"--port", Port("rfc2217"), WriteImage(Pattern(c.image_size, 47))});
  auto cli = StartCli(args);
  ASSERT_TRUE(WaitForOutput(c.kill_after)) << ReadFile(Path("cli.out"));
  std::this_thread::sleep_for(c.delay);
  server_->Kill();
  const auto killed = SteadyClock::now();
  const std::string went_away = "Port " + Port("rfc2217") + " went away";
  EXPECT_TRUE(WaitForOutput(went_away, 5s)) << ReadFile(Path("cli.out"));
  EXPECT_LT(SteadyClock::now() - killed, 1s);
  EXPECT_EQ(cli->Wait(10s), c.exit_code) << ReadFile(Path("cli.out"));
  const auto lines = CliLines();
  const auto gone = std::find(lines.begin(), lines.end(), went_away);
  EXPECT_NE(std::find(gone, lines.end(), std::string(c.phase_end)), lines.end()) << ReadFile(Path("cli.out"));
}

INSTANTIATE_TEST_SUITE_P(
    EachPhase, NetworkServerKilled,
    ::testing::Values(
        ServerKill{"Search", {"--silent"}, {}, 100, "opened", 300ms, 3, "Cannot establish connection with GPS"},
        ServerKill{"Handshake", {"--hello-after", "1000"}, {"--rate", "4800"}, 100,
                   "OK, Communicated with GPS at 4800", 200ms, 4, "Can not set map transfer mode "},
        ServerKill{"Transfer", {"--pace"}, {"--rate", "4800"}, 64 * 1024, "GPS -> Host: (8E 0 1 8E 0 2 )", 0ms,
                   5, "Error was detected, terminated.."},
        ServerKill{"EraseWait", {"--legacy", "--erase-ms", "60000"},
                   {"--rate", "4800", "--kind", "primary", "--legacy", "--yes"}, 5000, "Host -> $6A", 1000ms, 5,
                   "Error was detected, terminated.."},
        // The line is logged before the frame is written: the kill waits until
        // the frame is out and its reply awaited, or the write sees the server gone.
        ServerKill{"FinalReply", {"--no-final-reply"}, {"--rate", "4800"}, 5000, "Host -> GPS sent: 906", 300ms, 7,
                   "Transmitted:5002 bytes"}),
    [](const auto& p) { return std::string(p.param.name); });

// The repair path changes no rate: a raw TCP port at the server's 115200
// carries it, and the trace says the settings were not applied.
TEST_F(NetworkUpload, ARawSocketCarriesTheRepairPath) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--in-upload-mode"}));
  ASSERT_NO_FATAL_FAILURE(StartServer(false, "115200n81"));
  const Bytes image = Pattern(3000, 53);
  EXPECT_EQ(RunCli({"--repair", "--port", Port("socket"), WriteImage(image)}), 0)
      << ReadFile(Path("cli.out")) << ReadFile(Path("cli.err"));
  const auto lines = CliLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Port " + Port("socket") + " opened");
  EXPECT_EQ(lines[1], "Set  upload mode");
  const std::string trace = Trace();
  // The far line runs as its server set it; the trace says the settings
  // were not sent anywhere.
  EXPECT_NE(trace.find("= line 115200 8N1\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("= raw TCP has no line control: not applied"), std::string::npos) << trace;
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image)) << "received image differs";
}

// A raw port never learns the far line's rate: the frames are counted at
// the 115200 the repair path asks for, so 64 KiB to a paced receiver takes
// about the line time of its frames and replies one after another, not a
// slow rate's pile of time at the end frame.
TEST_F(NetworkUpload, ARawSocketRepairRunsAtTheLinesSpeed) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--in-upload-mode", "--pace"}));
  ASSERT_NO_FATAL_FAILURE(StartServer(false, "115200n81"));
  const Bytes image = Pattern(64 * 1024, 59);
  auto cli = StartCli({"--repair", "--port", Port("socket"), WriteImage(image)});
  ASSERT_TRUE(WaitForOutput("Host -> $6A")) << ReadFile(Path("cli.out"));
  const auto transfer_start = SteadyClock::now();
  const auto status = cli->Wait(60s);
  const auto spent = SteadyClock::now() - transfer_start;
  EXPECT_EQ(status, 0) << ReadFile(Path("cli.out")) << ReadFile(Path("cli.err"));
  // Stop and wait: each frame (its 1024 bytes and 10 of framing) and its
  // 6-byte reply in turn at 115200 baud, 10 bits a byte.
  const size_t frames = (image.size() + 2 + 1023) / 1024;
  const double line_ms = static_cast<double>(image.size() + 2 + frames * 16) * 10'000 / 115200;
  const double spent_ms = std::chrono::duration<double, std::milli>(spent).count();
  EXPECT_LT(spent_ms, 1.5 * line_ms) << "stop-and-wait time " << line_ms << " ms";
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image)) << "received image differs";
}

// A server far away: a relay on 127.0.0.1 in front of ser2net that hands
// on what the client sends at once and what the server sends `delay` later,
// so that every answer takes a round trip of that long.
class SlowRelay {
 public:
  SlowRelay(uint16_t server_port, std::chrono::milliseconds delay) : delay_(delay) {
    listener_ = test_support::ListenOnLoopback(port_);
    thread_ = std::thread([this, server_port] { Run(server_port); });
  }
  ~SlowRelay() {
    ending_ = true;
    thread_.join();
    test_support::CloseSocket(listener_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Run(uint16_t server_port) {
    const int client = test_support::AcceptWithin(listener_, 10000);
    if (client < 0) return;
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server_port);
    if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(client);
      close(server);
      return;
    }
    // What the server sent, each piece with the time it may go on.
    std::deque<std::pair<SteadyClock::time_point, std::string>> held;
    bool client_open = true;
    bool server_open = true;
    while (!ending_ && (client_open || !held.empty())) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      poll(fds, 2, 2);
      char buffer[4096];
      if (client_open && (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got > 0) {
          send(server, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
        } else {
          client_open = false;
          shutdown(server, SHUT_WR);
        }
      }
      if (server_open && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t got = recv(server, buffer, sizeof buffer, 0);
        if (got > 0) {
          held.emplace_back(SteadyClock::now() + delay_, std::string(buffer, static_cast<size_t>(got)));
        } else {
          server_open = false;
        }
      }
      while (!held.empty() && held.front().first <= SteadyClock::now()) {
        if (client_open) send(client, held.front().second.data(), held.front().second.size(), MSG_NOSIGNAL);
        held.pop_front();
      }
      if (!client_open && !server_open) break;
    }
    // The server's side stays open a moment: what the client sent last
    // (the end frame) reaches the line before ser2net hears the end.
    std::this_thread::sleep_for(200ms);
    close(server);
    close(client);
  }

  std::chrono::milliseconds delay_;
  test_support::SocketHandle listener_ = test_support::kNoSocket;
  uint16_t port_ = 0;
  std::atomic<bool> ending_{false};
  std::thread thread_;
};

// Ctrl-C in the pause after the upload command, through a server whose
// answers take 300 ms: the receiver listens at 115200 by now, and the end
// frame still goes there, after the server's answer to the switch.
TEST_F(NetworkUpload, CtrlCInTheHandshakePauseThroughASlowServerStillSendsTheEndFrameAt115200) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--keep-running"}));
  ASSERT_NO_FATAL_FAILURE(StartServer(true, "4800n81"));
  SlowRelay relay(port_, 300ms);
  const std::string port = "rfc2217://127.0.0.1:" + std::to_string(relay.Port());
  auto cli = StartCli({"--port", port, "--rate", "4800", WriteImage(Pattern(3000, 47))});
  ASSERT_TRUE(WaitForOutput("OK, Communicated with GPS at 4800")) << ReadFile(Path("cli.out"));
  // The upload command follows at once; its pause lasts a second.
  std::this_thread::sleep_for(300ms);
  cli->Signal(SIGINT);
  EXPECT_EQ(cli->Wait(10s), 130) << ReadFile(Path("cli.out"));
  EXPECT_FALSE(Contains(CliLines(), "GPS -> Hello")) << "the stop came after the handshake";
  const std::vector<std::string> trace = Lines(Trace());
  ASSERT_FALSE(trace.empty());
  EXPECT_NE(Trace().find("= far line 115200 8N1 confirmed by the server"), std::string::npos) << Trace();
  EXPECT_NE(trace.back().find(" 115200 > 5B 00 00 00 00 5D"), std::string::npos) << trace.back();

  // The receiver has left upload mode: the next upload finds it.
  const Bytes second = Pattern(2500, 43);
  EXPECT_EQ(RunCli({"--port", Port("rfc2217"), "--rate", "4800", WriteImage(second)}), 0)
      << ReadFile(Path("cli.out"));
  std::this_thread::sleep_for(200ms);  // the simulator writes what it received
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(second)) << "received image differs";
}

// Refused before anything touches the network: not even a connection.
TEST_F(NetworkUpload, ASearchThroughARawSocketIsRefusedBeforeAnyConnection) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);

  EXPECT_EQ(RunCli({"--port", Port("socket"), WriteImage("abc")}), 2);
  EXPECT_EQ(RunCli({"--ports", "COM1," + Port("socket"), WriteImage("abc")}), 2);
  const std::string error = ReadFile(Path("cli.err"));
  EXPECT_NE(error.find(Port("socket") + " is a raw TCP port without line control"), std::string::npos)
      << error;
  EXPECT_TRUE(CliLines().empty());
  // Listed, as a listing touches no port.
  EXPECT_EQ(RunCli({"--list-ports", "--ports", "COM1," + Port("socket")}), 0) << ReadFile(Path("cli.err"));
  // A listing's lines are tab-separated fields, the name first.
  const auto listing = CliLines();
  EXPECT_TRUE(std::any_of(listing.begin(), listing.end(),
                          [&](const std::string& line) { return line.rfind(Port("socket") + "\t", 0) == 0; }))
      << ReadFile(Path("cli.out"));
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);
  EXPECT_EQ(errno, EAGAIN);
  close(listener);
}

TEST_F(NetworkUpload, APortWhereNothingListensIsAnOpenFailureWithAHint) {
  port_ = test_support::FreeLoopbackPort();
  const auto start = SteadyClock::now();
  EXPECT_EQ(RunCli({"--port", Port("rfc2217"), WriteImage("abc")}), 3);
  EXPECT_LT(SteadyClock::now() - start, 5s);
  const auto lines = CliLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Cannot open port " + Port("rfc2217"));
  EXPECT_EQ(lines[1].rfind("  hint: Connection refused: nothing takes connections at that port", 0), 0u)
      << lines[1];
  EXPECT_TRUE(Contains(lines, "Cannot establish connection with GPS"));
  EXPECT_NE(Trace().find("= open " + Port("rfc2217") + " failed: Connection refused"), std::string::npos);
}

}  // namespace
