/*
 * Gives one set of socket functions two bodies, Winsock on Windows and POSIX calls elsewhere,
 * chosen when compiling. The receive and send functions fold return counts and error codes into a
 * `Moved`, so callers handle the same outcomes on both. A call moves data once at most, so a send
 * may take only part of its bytes. The error text comes from the platform's last error, so it must
 * be asked for before another call changes it.
 */
#include "sockets.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace gpsupload::sim {

#ifdef _WIN32

bool StartSockets(std::string& error) {
  WSADATA data{};
  // WSAStartup returns its error code itself; WSAGetLastError is not usable when it fails.
  const int result = WSAStartup(MAKEWORD(2, 2), &data);
  if (result != 0) error = "cannot start Winsock (error " + std::to_string(result) + ")";
  return result == 0;
}

void CloseSocket(IoHandle socket) { closesocket(static_cast<SOCKET>(socket)); }

bool MakeNonBlocking(IoHandle socket) {
  u_long on = 1;
  return ioctlsocket(static_cast<SOCKET>(socket), FIONBIO, &on) == 0;
}

void SendAtOnce(IoHandle socket) {
  const BOOL on = TRUE;
  setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
             sizeof on);
}

namespace {
Moved Outcome(int count) {
  if (count > 0) return {Moved::Result::kMoved, static_cast<std::size_t>(count)};
  if (count == 0) return {Moved::Result::kEnded, 0};
  return {WSAGetLastError() == WSAEWOULDBLOCK ? Moved::Result::kWouldBlock : Moved::Result::kFailed, 0};
}
}  // namespace

Moved ReceiveSome(IoHandle socket, std::uint8_t* buffer, std::size_t size) {
  return Outcome(recv(static_cast<SOCKET>(socket), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0));
}

Moved SendSome(IoHandle socket, const std::uint8_t* bytes, std::size_t size) {
  const int count = send(static_cast<SOCKET>(socket), reinterpret_cast<const char*>(bytes), static_cast<int>(size), 0);
  // Outcome reads 0 as the peer's close, which holds for a receive only.
  if (count == 0) return {Moved::Result::kWouldBlock, 0};
  return Outcome(count);
}

std::string LastSocketError() { return "Winsock error " + std::to_string(WSAGetLastError()); }

#else

bool StartSockets(std::string&) { return true; }

void CloseSocket(IoHandle socket) { close(static_cast<int>(socket)); }

bool MakeNonBlocking(IoHandle socket) {
  // The flags are read first so that setting O_NONBLOCK keeps the others.
  const int flags = fcntl(static_cast<int>(socket), F_GETFL);
  return flags >= 0 && fcntl(static_cast<int>(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

void SendAtOnce(IoHandle socket) {
  const int on = 1;
  setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Moved ReceiveSome(IoHandle socket, std::uint8_t* buffer, std::size_t size) {
  while (true) {
    const ssize_t count = recv(static_cast<int>(socket), buffer, size, 0);
    if (count > 0) return {Moved::Result::kMoved, static_cast<std::size_t>(count)};
    // Also the result for a `size` of 0, so the buffer must have room for at least a byte.
    if (count == 0) return {Moved::Result::kEnded, 0};
    // A signal came before any data moved, so the call is simply repeated.
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Moved::Result::kWouldBlock, 0};
    return {Moved::Result::kFailed, 0};
  }
}

Moved SendSome(IoHandle socket, const std::uint8_t* bytes, std::size_t size) {
  while (true) {
    // A host gone away must not kill the simulator with SIGPIPE.
    const ssize_t count = send(static_cast<int>(socket), bytes, size, MSG_NOSIGNAL);
    // With 100 bytes given and 60 taken, this returns kMoved and 60; the other 40 are left for the
    // caller to send.
    if (count >= 0) return {count > 0 ? Moved::Result::kMoved : Moved::Result::kWouldBlock,
                            static_cast<std::size_t>(count)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Moved::Result::kWouldBlock, 0};
    return {Moved::Result::kFailed, 0};
  }
}

std::string LastSocketError() { return std::strerror(errno); }

#endif

}  // namespace gpsupload::sim
