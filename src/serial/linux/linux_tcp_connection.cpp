// The network client's connection on POSIX sockets, waited for with poll()
// beside the stop's descriptor.

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "serial/network/address_lookup.h"
#include "serial/linux/linux_wait.h"
#include "serial/network/tcp_connection.h"

namespace {

std::string SystemText(int error_number) { return std::generic_category().message(error_number); }

// ETIMEDOUT is the system giving up by itself; it maps to the same end that ConnectTo reports when
// its own deadline passes first.
ConnectOutcome::End EndForConnectError(int error_number) {
  switch (error_number) {
    case ECONNREFUSED: return ConnectOutcome::End::Refused;
    case ETIMEDOUT: return ConnectOutcome::End::NoAnswer;
    default: return ConnectOutcome::End::Failed;
  }
}

}  // namespace

// EAI_SYSTEM says only that the reason is in errno, so the caller passes the errno it saved as
// system_error; the other codes have their own text.
std::string LookupErrorText(int error, int system_error) {
  if (error == EAI_SYSTEM) return SystemText(system_error);
  return gai_strerror(error);
}

std::string TcpConnection::StartSockets() { return {}; }

std::string TcpConnection::ErrorText(int error) { return SystemText(error); }

// The socket is non-blocking, so connect() normally returns EINPROGRESS and the wait is bounded by
// the deadline and the stop. Once connect() has been tried, every end but Connected closes the
// socket again.
TcpConnection::Attempt TcpConnection::ConnectTo(const addrinfo& address, const Deadline& deadline,
                                                const StopSignal* stop) {
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) return {ConnectOutcome::End::Failed, errno};
  socket_ = fd;
  int error = 0;
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      switch (WaitReadyOrStop(fd, POLLOUT, deadline.Left(), stop)) {
        case WaitResult::Stopped: Close(); return {ConnectOutcome::End::Stopped, 0};
        case WaitResult::TimedOut: Close(); return {ConnectOutcome::End::NoAnswer, 0};
        case WaitResult::Ready:
        // Both results only say that the attempt is over; SO_ERROR tells how. It is 0 for a
        // connection made, while ECONNREFUSED, for instance, ends as Refused below.
        case WaitResult::Broken: {
          socklen_t length = sizeof error;
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
          break;
        }
      }
    }
  }
  if (error != 0) {
    Close();
    return {EndForConnectError(error), error};
  }
  // Each piece of a frame goes out as it is written, not held back to be
  // joined with the next.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return {ConnectOutcome::End::Connected, 0};
}

bool TcpConnection::IsOpen() const { return socket_ >= 0; }

// Moved with 0 bytes means nothing has come yet, while Closed means the peer has ended its
// sending. The size must not be 0, since recv() would then return 0 and look like a close.
TcpConnection::Moved TcpConnection::Receive(uint8_t* buffer, size_t size) {
  for (;;) {
    const ssize_t count = recv(static_cast<int>(socket_), buffer, size, MSG_DONTWAIT);
    if (count > 0) return {Moved::Result::Moved, static_cast<size_t>(count)};
    if (count == 0) return {Moved::Result::Closed, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Moved::Result::Moved, 0};
    return {Moved::Result::Failed, 0};
  }
}

// May take only part of the data, or none when the send buffer is full, so the caller goes on from
// the returned count. Without MSG_NOSIGNAL, writing to a connection the peer has closed would
// raise SIGPIPE, which ends the process by default.
TcpConnection::Moved TcpConnection::Send(const uint8_t* data, size_t size) {
  for (;;) {
    const ssize_t sent = send(static_cast<int>(socket_), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return {Moved::Result::Moved, static_cast<size_t>(sent)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Moved::Result::Moved, 0};
    return {Moved::Result::Failed, 0};
  }
}

// Input is watched even when sending, so Ready may mean that bytes arrived and not that there is
// room to send.
WaitResult TcpConnection::Wait(bool to_send, std::chrono::microseconds timeout, const StopSignal* stop) {
  const short events = static_cast<short>(POLLIN | (to_send ? POLLOUT : 0));
  return WaitReadyOrStop(static_cast<int>(socket_), events, timeout, stop);
}

size_t TcpConnection::Arrived() const {
  int queued = 0;
  if (ioctl(static_cast<int>(socket_), FIONREAD, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

void TcpConnection::AcknowledgeNow() {
  // The system leaves this mode by itself, so it is asked for after every read.
  const int one = 1;
  setsockopt(static_cast<int>(socket_), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// Closes only the sending half: the peer sees the end of the stream after the queued bytes, and
// Receive still works.
void TcpConnection::EndSending() { shutdown(static_cast<int>(socket_), SHUT_WR); }

// The -1 makes a second call harmless and keeps a reused descriptor number from being closed.
void TcpConnection::Close() {
  if (socket_ >= 0) close(static_cast<int>(socket_));
  socket_ = -1;
}
