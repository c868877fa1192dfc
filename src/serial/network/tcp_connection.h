#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/runtime/deadline.h"
#include "serial/runtime/stop_wait.h"

struct addrinfo;

// How an attempt to reach a network port's server ended, in the system's
// words where it has them.
struct ConnectOutcome {
  enum class End {
    Connected,
    NameUnknown,      // the host's name did not resolve
    NameTimedOut,     // its lookup did not end in time
    NoAnswer,         // an address did not answer in time
    Refused,          // nothing listens at the port
    Failed,           // any other failure
    Stopped,
  };
  End end = End::Failed;
  std::string address;  // the numeric address connected to, or that did not answer
  std::string reason;   // the system's text for NameUnknown, Refused and Failed
};

// One TCP connection of the network client on the system's sockets: POSIX
// sockets with poll(), or Winsock with its event beside the stop's. Nothing
// here blocks except Connect and Wait, and both end at once on the stop.
class TcpConnection {
 public:
  // What a Receive or a Send did: moved `count` bytes (0: nothing could move
  // now), or found the connection closed by the far end, or failed.
  struct Moved {
    enum class Result { Moved, Closed, Failed };
    Result result = Result::Failed;
    size_t count = 0;
  };

  TcpConnection() = default;
  ~TcpConnection() { Close(); }
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Looks `host` up and connects to the first of its addresses that takes
  // the connection, before `deadline`. A name lookup that the stop or the
  // deadline leaves behind ends on its own thread.
  ConnectOutcome Connect(const std::string& host, uint16_t port, const Deadline& deadline,
                         const StopSignal* stop);
  bool IsOpen() const;
  Moved Receive(uint8_t* buffer, size_t size);
  Moved Send(const uint8_t* data, size_t size);
  // Until something can be received (or the far end has closed), or, with
  // `to_send`, bytes can be sent; `timeout` kNoTimeLimit for none.
  WaitResult Wait(bool to_send, std::chrono::microseconds timeout, const StopSignal* stop);
  // Bytes that have arrived and wait to be received.
  size_t Arrived() const;
  // Asks that what comes be acknowledged at once, not after the system's
  // delay; where the system has no such request, nothing.
  void AcknowledgeNow();
  // Ends this side's sending; the far end sees the end of the stream.
  void EndSending();
  void Close();

 private:
  // One attempt at one address: Connected, NoAnswer (its time is up),
  // Stopped, or Refused or Failed with the system's error number.
  struct Attempt {
    ConnectOutcome::End end = ConnectOutcome::End::Failed;
    int error = 0;
  };
  // Each platform's part of Connect: the system's sockets started once for
  // the program (its words when they cannot be), one attempt, an error's
  // words.
  static std::string StartSockets();
  Attempt ConnectTo(const addrinfo& address, const Deadline& deadline, const StopSignal* stop);
  static std::string ErrorText(int error);

  // The system's socket (a descriptor on Linux, a SOCKET on Windows).
  intptr_t socket_ = -1;
#ifdef _WIN32
  // The event the socket's network events are signalled on.
  void* event_ = nullptr;
#endif
};
