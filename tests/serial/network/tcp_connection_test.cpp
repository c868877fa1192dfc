// The network client's connection on the system's sockets (POSIX, or
// Winsock under Wine), against a listener of the test's own on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "serial/runtime/stop_signal.h"
#include "serial/network/tcp_connection.h"
#include "support/loopback_socket.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using test_support::kNoSocket;
using test_support::SocketHandle;

// A listening socket on 127.0.0.1 and the one connection it accepts: the
// far end, written and read with blocking calls.
class Listener {
 public:
  Listener() : listener_(test_support::ListenOnLoopback(port_)) {}
  ~Listener() {
    if (peer_ != kNoSocket) test_support::CloseSocket(peer_);
    if (listener_ != kNoSocket) test_support::CloseSocket(listener_);
  }
  uint16_t Port() const { return port_; }
  bool Accept() {
    peer_ = test_support::AcceptWithin(listener_, 5000);
    return peer_ != kNoSocket;
  }
  void Send(const std::string& bytes) { test_support::SendSome(peer_, bytes.data(), bytes.size()); }
  std::string Receive(size_t count) {
    std::string got;
    std::vector<char> buffer(64 * 1024);
    while (got.size() < count) {
      const long n = test_support::ReceiveSome(peer_, buffer.data(), std::min(buffer.size(), count - got.size()));
      if (n <= 0) break;
      got.append(buffer.data(), static_cast<size_t>(n));
    }
    return got;
  }
  void Hangup() {
    test_support::CloseSocket(peer_);
    peer_ = kNoSocket;
  }
  // Closes the listener: its port then refuses connections.
  void StopListening() {
    test_support::CloseSocket(listener_);
    listener_ = kNoSocket;
  }

 private:
  uint16_t port_ = 0;
  SocketHandle listener_ = kNoSocket;
  SocketHandle peer_ = kNoSocket;
};

void Connect(TcpConnection& connection, Listener& peer) {
  const ConnectOutcome outcome = connection.Connect("127.0.0.1", peer.Port(), Deadline::After(5s), nullptr);
  ASSERT_EQ(outcome.end, ConnectOutcome::End::Connected) << outcome.reason;
  ASSERT_TRUE(peer.Accept());
}

std::string ReceiveAll(TcpConnection& connection, size_t count) {
  std::string got;
  const auto end = SteadyClock::now() + 5s;
  while (got.size() < count && SteadyClock::now() < end) {
    if (connection.Wait(false, 100ms, nullptr) != WaitResult::Ready) continue;
    uint8_t buffer[256];
    const TcpConnection::Moved moved = connection.Receive(buffer, sizeof buffer);
    if (moved.result != TcpConnection::Moved::Result::Moved) break;
    got.append(reinterpret_cast<const char*>(buffer), moved.count);
  }
  return got;
}

TEST(TcpConnection, CarriesBytesBothWaysAndSeesTheFarEndClose) {
  Listener peer;
  ASSERT_NE(peer.Port(), 0);
  TcpConnection connection;
  const ConnectOutcome outcome = connection.Connect("127.0.0.1", peer.Port(), Deadline::After(5s), nullptr);
  ASSERT_EQ(outcome.end, ConnectOutcome::End::Connected) << outcome.reason;
  EXPECT_EQ(outcome.address, "127.0.0.1");
  ASSERT_TRUE(peer.Accept());

  const std::string frame = "\x5B\x01\xFF\x5D";
  const TcpConnection::Moved sent = connection.Send(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
  EXPECT_EQ(sent.result, TcpConnection::Moved::Result::Moved);
  EXPECT_EQ(sent.count, frame.size());
  EXPECT_EQ(peer.Receive(frame.size()), frame);

  // Nothing has come: nothing to receive, and no wait on it.
  uint8_t byte = 0;
  const TcpConnection::Moved none = connection.Receive(&byte, 1);
  EXPECT_EQ(none.result, TcpConnection::Moved::Result::Moved);
  EXPECT_EQ(none.count, 0u);

  const std::string reply("\x8E\x00\x01", 3);
  peer.Send(reply);
  for (int i = 0; i < 100 && connection.Arrived() < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(connection.Arrived(), 3u);
  EXPECT_EQ(ReceiveAll(connection, 3), reply);

  // The far end's close wakes the wait and is told by the next receive.
  peer.Hangup();
  EXPECT_EQ(connection.Wait(false, 5s, nullptr), WaitResult::Ready);
  EXPECT_EQ(connection.Receive(&byte, 1).result, TcpConnection::Moved::Result::Closed);
}

TEST(TcpConnection, AWaitEndsAtItsTimeOrAtOnceOnTheStop) {
  Listener peer;
  TcpConnection connection;
  ASSERT_NO_FATAL_FAILURE(Connect(connection, peer));

  auto start = SteadyClock::now();
  EXPECT_EQ(connection.Wait(false, 150ms, nullptr), WaitResult::TimedOut);
  EXPECT_GE(SteadyClock::now() - start, 150ms);

  // Room to send is there at once, when asked for.
  EXPECT_EQ(connection.Wait(true, 1s, nullptr), WaitResult::Ready);

  StopSignal stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.Request();
  });
  start = SteadyClock::now();
  EXPECT_EQ(connection.Wait(false, 10s, &stop), WaitResult::Stopped);
  const auto waited = SteadyClock::now() - start;
  stopper.join();
  EXPECT_LT(waited, 2s);
  // Bytes that come after a wait that woke for nothing still wake the next.
  peer.Send("A");
  EXPECT_EQ(ReceiveAll(connection, 1), "A");
}

// A far end that reads nothing: the connection takes bytes until its buffers
// are full, then none; the wait for room ends at its time or on the stop, and
// as soon as the far end reads.
TEST(TcpConnection, AFullConnectionWaitsForRoomUntilTheFarEndReads) {
  Listener peer;
  TcpConnection connection;
  ASSERT_NO_FATAL_FAILURE(Connect(connection, peer));
  const std::vector<uint8_t> chunk(64 * 1024, 0x41);
  size_t queued = 0;
  for (int i = 0; i < 4096; ++i) {
    const TcpConnection::Moved sent = connection.Send(chunk.data(), chunk.size());
    ASSERT_EQ(sent.result, TcpConnection::Moved::Result::Moved);
    if (sent.count == 0) break;
    queued += sent.count;
  }
  ASSERT_GT(queued, 0u);
  const uint8_t one = 0x42;
  ASSERT_EQ(connection.Send(&one, 1).count, 0u) << "the connection still takes bytes after " << queued;

  auto start = SteadyClock::now();
  EXPECT_EQ(connection.Wait(true, 200ms, nullptr), WaitResult::TimedOut);
  EXPECT_GE(SteadyClock::now() - start, 200ms);
  StopSignal stop;
  stop.Request();
  EXPECT_EQ(connection.Wait(true, 10s, &stop), WaitResult::Stopped);

  std::string received;
  std::thread reader([&] { received = peer.Receive(queued); });
  start = SteadyClock::now();
  EXPECT_EQ(connection.Wait(true, 5s, nullptr), WaitResult::Ready);
  EXPECT_LT(SteadyClock::now() - start, 5s);
  reader.join();
  EXPECT_EQ(received.size(), queued);
  EXPECT_EQ(connection.Send(&one, 1).count, 1u);
}

TEST(TcpConnection, APortWhereNothingListensIsRefused) {
  uint16_t port = 0;
  {
    Listener gone;
    port = gone.Port();
    gone.StopListening();
  }
  TcpConnection connection;
  const ConnectOutcome outcome = connection.Connect("127.0.0.1", port, Deadline::After(5s), nullptr);
  EXPECT_EQ(outcome.end, ConnectOutcome::End::Refused) << outcome.reason;
  EXPECT_FALSE(outcome.reason.empty());
  EXPECT_FALSE(connection.IsOpen());
}

}  // namespace
