#pragma once

#include <cstddef>
#include <cstdint>

namespace test_support {

// The far end of a network port in the tests, on the system's own sockets
// (POSIX, or Winsock in the Windows build under Wine): a listener on
// 127.0.0.1 and the connection it accepts, with blocking calls.
#ifdef _WIN32
using SocketHandle = uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

// A listener on 127.0.0.1 at a port the system picks (`port`); its receive
// buffer, and that of the connections it accepts, `receive_buffer` bytes
// when given. kNoSocket when it cannot listen.
SocketHandle ListenOnLoopback(uint16_t& port, int receive_buffer = 0);
// A connection to 127.0.0.1:`port`, or kNoSocket when none could be made.
SocketHandle ConnectToLoopback(uint16_t port);
// The next connection, or kNoSocket when none comes within `timeout_ms`.
SocketHandle AcceptWithin(SocketHandle listener, int timeout_ms);
// Whether something can be received (or the other end has closed) within
// `timeout_ms`.
bool WaitReadable(SocketHandle socket, int timeout_ms);
// What the system's send and receive return; a send to a closed connection
// raises no signal.
long SendSome(SocketHandle socket, const void* data, size_t size);
long ReceiveSome(SocketHandle socket, void* buffer, size_t size);
void CloseSocket(SocketHandle socket);

// A TCP port on 127.0.0.1 that nothing uses at the moment.
uint16_t FreeLoopbackPort();

}  // namespace test_support
