/*
 * Wraps the system's TCP sockets so that tests use the same calls on POSIX and on Winsock.
 * ListenOnLoopback and ConnectToLoopback start the socket library where that is needed and close a
 * half-made socket before they report failure. A socket that is handed out belongs to the caller,
 * who ends it with CloseSocket.
 */
#include "support/loopback_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace test_support {

namespace {

#ifdef _WIN32
using AddressLength = int;
void StartSockets() {
  // A static local is initialised once, even with several threads calling, so Winsock starts on
  // the first call and stays up until the process ends.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
using AddressLength = socklen_t;
void StartSockets() {}
#endif

}  // namespace

SocketHandle ListenOnLoopback(uint16_t& port, int receive_buffer) {
  StartSockets();
  const SocketHandle listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener == kNoSocket) return kNoSocket;
  // Set before listen, because accepted connections inherit the size and TCP settles its window
  // scaling during the handshake.
  if (receive_buffer > 0) {
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer),
               sizeof receive_buffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  AddressLength length = sizeof address;
  // The port in the address is still 0, which lets the system choose one; getsockname then writes
  // the choice back into the same structure.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    CloseSocket(listener);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return listener;
}

SocketHandle ConnectToLoopback(uint16_t port) {
  StartSockets();
#ifdef _WIN32
  const SocketHandle connection = socket(AF_INET, SOCK_STREAM, 0);
#else
  // Not handed on to the programs a test starts: they would hold it open.
  const SocketHandle connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
  if (connection == kNoSocket) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    CloseSocket(connection);
    return kNoSocket;
  }
  return connection;
}

SocketHandle AcceptWithin(SocketHandle listener, int timeout_ms) {
  if (!WaitReadable(listener, timeout_ms)) return kNoSocket;
  return accept(listener, nullptr, nullptr);
}

bool WaitReadable(SocketHandle socket, int timeout_ms) {
#ifdef _WIN32
  WSAPOLLFD ready{socket, POLLRDNORM, 0};
  return WSAPoll(&ready, 1, timeout_ms) == 1;
#else
  pollfd ready{socket, POLLIN, 0};
  // A hang-up or socket error also counts as ready, so the next receive reports it without
  // blocking. A time-out gives 0 and a failed poll -1, and both come out as false.
  return poll(&ready, 1, timeout_ms) == 1;
#endif
}

long SendSome(SocketHandle socket, const void* data, size_t size) {
#ifdef _WIN32
  return send(socket, static_cast<const char*>(data), static_cast<int>(size), 0);
#else
  // Without this flag, writing to a closed connection would raise SIGPIPE, which ends the process
  // by default.
  return send(socket, data, size, MSG_NOSIGNAL);
#endif
}

long ReceiveSome(SocketHandle socket, void* buffer, size_t size) {
#ifdef _WIN32
  return recv(socket, static_cast<char*>(buffer), static_cast<int>(size), 0);
#else
  return recv(socket, buffer, size, 0);
#endif
}

void CloseSocket(SocketHandle socket) {
#ifdef _WIN32
  closesocket(socket);
#else
  close(socket);
#endif
}

// Lets the system pick a port and releases it again; 0 when no listener could be made. A listener
// that accepted nothing leaves no connection waiting to expire, so the port can be bound again at
// once.
uint16_t FreeLoopbackPort() {
  uint16_t port = 0;
  const SocketHandle listener = ListenOnLoopback(port);
  if (listener != kNoSocket) CloseSocket(listener);
  return port;
}

}  // namespace test_support
