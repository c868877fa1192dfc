// The receiver's network port with real sockets on the loopback address: what a host
// that floods the Telnet session without reading can make the server hold, and a new
// connection taking the line over from one that hangs on.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "network_line.h"
#include "support/loopback_socket.h"

namespace gpsupload::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WILL = 251, SB = 250, SE = 240;

// One wait on the line's handles, what it found handed to the line as the event loop
// does; false when nothing was ready within `wait_ms`.
bool ServeOnce(NetworkLine& line, std::vector<LinePiece>& pieces, int wait_ms) {
  std::vector<Watch> watches;
  line.Watches(true, watches);
  std::vector<pollfd> polled;
  for (const Watch& watch : watches) {
    const short events = static_cast<short>(((watch.events & kReadable) != 0 ? POLLIN : 0) |
                                            ((watch.events & kWritable) != 0 ? POLLOUT : 0));
    polled.push_back({static_cast<int>(watch.handle), events, 0});
  }
  if (poll(polled.data(), polled.size(), wait_ms) <= 0) return false;
  std::vector<Watch> ready;
  for (std::size_t i = 0; i < polled.size(); ++i) {
    const short found = polled[i].revents;
    if (found == 0) continue;
    unsigned events = 0;
    if ((found & POLLIN) != 0) events |= kReadable;
    if ((found & POLLOUT) != 0) events |= kWritable;
    if ((found & (POLLHUP | POLLERR)) != 0) events |= kBroken;
    ready.push_back({watches[i].handle, events, watches[i].serial});
  }
  EXPECT_TRUE(line.Service(ready, pieces));
  return true;
}

int Connect(std::uint16_t port) {
  const int fd = test_support::ConnectToLoopback(port);
  EXPECT_NE(fd, test_support::kNoSocket) << "no connection to port " << port;
  return fd;
}

void SendAll(int fd, const Bytes& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What has reached `fd` so far, without waiting; `ended` when the server closed it.
Bytes ReadWaiting(int fd, bool* ended = nullptr) {
  Bytes got;
  std::uint8_t buffer[65536];
  while (true) {
    const ssize_t count = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count > 0) {
      got.insert(got.end(), buffer, buffer + count);
      continue;
    }
    if (count == 0 && ended != nullptr) *ended = true;
    return got;
  }
}

// Serves the line until `count` bytes have reached the host at `fd`, or a second passed.
Bytes ServeAndRead(NetworkLine& line, int fd, std::size_t count) {
  const auto give_up = Clock::now() + std::chrono::seconds(1);
  std::vector<LinePiece> pieces;
  Bytes got;
  while (got.size() < count && Clock::now() < give_up) {
    ServeOnce(line, pieces, 10);
    const Bytes more = ReadWaiting(fd);
    got.insert(got.end(), more.begin(), more.end());
  }
  return got;
}

// The line's data as it went on: pieces one after another at the same speed joined.
std::vector<LinePiece> Merged(const std::vector<LinePiece>& pieces) {
  std::vector<LinePiece> merged;
  for (const LinePiece& piece : pieces) {
    if (merged.empty() || merged.back().rate != piece.rate) merged.push_back({{}, piece.rate});
    merged.back().bytes.insert(merged.back().bytes.end(), piece.bytes.begin(), piece.bytes.end());
  }
  return merged;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes kSignatureAnswer = {IAC, SB, 44, 100, 'g', 'p', 's', 'u', 'p', 'l',
                                'o', 'a', 'd', '-', 's', 'i', 'm', IAC, SE};

// A host that never reads while it sends requests: the answers it leaves unread are
// dropped, each whole, once the connection holds a little; the server reads on, the
// host that reads again is answered again, and a host that leaves takes the memory
// its connection held with it.
TEST(NetworkLine, AnswersAHostLeavesUnreadAreDroppedWholeAndTheNextHostIsServed) {
  std::vector<std::string> log;
  std::string error;
  auto line = NetworkLine::Listen({"127.0.0.1", 0}, NetworkLine::Protocol::kRfc2217,
                                  [&log](const std::string& text) { log.push_back(text); }, error);
  ASSERT_TRUE(line) << error;
  std::vector<LinePiece> pieces;

  const int flooder = Connect(line->Port());
  ASSERT_TRUE(ServeOnce(*line, pieces, 1000));
  ASSERT_NE(line->HostRate(), 0u) << "not connected";

  // 16 bytes of requests that take 29 bytes of answers: the signature asked for, a
  // PURGE-DATA of both buffers, an option offered that is refused (every time).
  const Bytes requests = {IAC, SB, 44, 0, IAC, SE, IAC, SB, 44, 12, 3, IAC, SE, IAC, WILL, 3};
  const Bytes purge_answer = {IAC, SB, 44, 112, 3, IAC, SE};
  const Bytes refusal = {IAC, DONT, 3};
  Bytes block;
  for (int i = 0; i < 4096; ++i) block.insert(block.end(), requests.begin(), requests.end());
  constexpr std::size_t kFlood = std::size_t{16} << 20;
  ASSERT_EQ(kFlood % block.size(), 0u);

  std::size_t sent = 0;
  std::size_t most_held = 0;
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (sent < kFlood && Clock::now() < give_up) {
    const std::size_t at = sent % block.size();
    const ssize_t count = send(flooder, block.data() + at, block.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
    } else {
      ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
    }
    ServeOnce(*line, pieces, 100);
    most_held = std::max(most_held, line->HeldForHost());
  }
  ASSERT_EQ(sent, kFlood) << "the server stopped reading";
  // The cap is a few hundred KiB; a vector's growth may double what it holds.
  constexpr std::size_t kSmallBound = std::size_t{1} << 20;
  EXPECT_LE(most_held, kSmallBound);

  // Now the host reads: until the server has read every request and sent all it kept.
  Bytes received;
  for (bool busy = true; busy;) {
    busy = ServeOnce(*line, pieces, 50);
    const Bytes more = ReadWaiting(flooder);
    busy = busy || !more.empty();
    received.insert(received.end(), more.begin(), more.end());
    most_held = std::max(most_held, line->HeldForHost());
  }
  EXPECT_LE(most_held, kSmallBound);
  EXPECT_TRUE(pieces.empty()) << "requests taken for the line's data";

  // Only whole answers, never one cut short, and fewer than were asked for.
  std::size_t answers = 0;
  for (std::size_t at = 0; at < received.size();) {
    const Bytes* whole = nullptr;
    for (const Bytes* each : {&kSignatureAnswer, &purge_answer, &refusal}) {
      if (received.size() - at >= each->size() &&
          std::equal(each->begin(), each->end(), received.begin() + static_cast<std::ptrdiff_t>(at))) {
        whole = each;
      }
    }
    ASSERT_NE(whole, nullptr) << "no whole answer at byte " << at << " of " << received.size();
    at += whole->size();
    ++answers;
  }
  EXPECT_GT(answers, 0u);
  EXPECT_LT(answers, 3 * (kFlood / requests.size())) << "no answer was dropped";

  // The host that reads again gets its answer: SET-BAUDRATE 0 asks for the rate.
  SendAll(flooder, {IAC, SB, 44, 1, 0, 0, 0, 0, IAC, SE});
  EXPECT_EQ(ServeAndRead(*line, flooder, 10), (Bytes{IAC, SB, 44, 101, 0, 0, 0x96, 0x00, IAC, SE}));

  close(flooder);
  for (int i = 0; i < 100 && line->HostRate() != 0; ++i) ServeOnce(*line, pieces, 10);
  ASSERT_EQ(line->HostRate(), 0u) << "the host's leaving was not seen";
  EXPECT_EQ(line->HeldForHost(), 0u) << "memory kept after the host left";

  const int next = Connect(line->Port());
  ASSERT_TRUE(ServeOnce(*line, pieces, 1000));
  SendAll(next, {IAC, WILL, 44, IAC, SB, 44, 0, IAC, SE});
  EXPECT_EQ(ServeAndRead(*line, next, 22), Joined({{IAC, DO, 44}, kSignatureAnswer}));
  EXPECT_EQ(line->HostRate(), 38400u) << "the next host's line does not start over";
  close(next);

  // The log tells of the flood, not of every answer dropped.
  std::string text;
  for (const std::string& each : log) text += each + "\n";
  EXPECT_LT(log.size(), 10u) << text;
}

// A host connects while another is served: the new one takes the line over, as from
// a port server that closes its old user's connection. What the old host had sent
// still reaches the line, ahead of the new host's bytes, and the old host's connection
// ends in an orderly close; the new one's line starts over where a port server puts it.
TEST(NetworkLine, ANewHostTakesTheLineOverAndWhatTheOldOneSentStillArrives) {
  std::string error;
  auto line = NetworkLine::Listen({"127.0.0.1", 0}, NetworkLine::Protocol::kRfc2217, {}, error);
  ASSERT_TRUE(line) << error;
  std::vector<LinePiece> pieces;

  const int old_host = Connect(line->Port());
  ASSERT_TRUE(ServeOnce(*line, pieces, 1000));
  SendAll(old_host, {IAC, SB, 44, 1, 0, 0, 0x12, 0xC0, IAC, SE});  // 4800 baud
  ASSERT_EQ(ServeAndRead(*line, old_host, 10), (Bytes{IAC, SB, 44, 101, 0, 0, 0x12, 0xC0, IAC, SE}));
  // More than one read's worth, still unread by the server when the new host comes.
  Bytes old_data(20000);
  for (std::size_t i = 0; i < old_data.size(); ++i) old_data[i] = static_cast<std::uint8_t>(i % 251);
  SendAll(old_host, old_data);

  const int new_host = Connect(line->Port());
  bool old_ended = false;
  for (int i = 0; i < 100 && !old_ended; ++i) {
    ServeOnce(*line, pieces, 10);
    EXPECT_EQ(ReadWaiting(old_host, &old_ended), Bytes{});
  }
  EXPECT_TRUE(old_ended) << "the old host's connection was not closed";
  EXPECT_EQ(line->HostRate(), 38400u) << "the new host's line does not start over";

  SendAll(new_host, {'n', 'e', 'w'});
  for (int i = 0; i < 100 && Merged(pieces).size() < 2; ++i) ServeOnce(*line, pieces, 10);
  const std::vector<LinePiece> line_data = Merged(pieces);
  ASSERT_EQ(line_data.size(), 2u);
  EXPECT_EQ(line_data[0].rate, 4800u);
  EXPECT_TRUE(line_data[0].bytes == old_data) << line_data[0].bytes.size() << " of the old host's bytes";
  EXPECT_EQ(line_data[1].rate, 38400u);
  EXPECT_EQ(line_data[1].bytes, (Bytes{'n', 'e', 'w'}));
  bool new_ended = false;
  EXPECT_EQ(ReadWaiting(new_host, &new_ended), Bytes{});
  EXPECT_FALSE(new_ended) << "the new host's connection was closed";
  close(new_host);
  close(old_host);
}

}  // namespace
}  // namespace gpsupload::sim
