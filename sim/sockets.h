#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "line.h"

namespace gpsupload::sim {

// The few socket calls the network line makes, the same on Linux and on Windows
// (Winsock); a socket is an IoHandle.

// Winsock needs starting once per program; nothing to do elsewhere. False with the
// reason in `error` when it cannot be started.
bool StartSockets(std::string& error);

void CloseSocket(IoHandle socket);
bool MakeNonBlocking(IoHandle socket);
// Replies are a few bytes each: they go out at once, not held back for a fuller segment.
void SendAtOnce(IoHandle socket);

// The outcome of a non-blocking receive or send: bytes moved, none for now, or the
// connection has ended (an orderly close by the peer, for a receive) or failed.
struct Moved {
  enum class Result { kMoved, kWouldBlock, kEnded, kFailed };
  Result result = Result::kMoved;
  std::size_t count = 0;
};
Moved ReceiveSome(IoHandle socket, std::uint8_t* buffer, std::size_t size);
Moved SendSome(IoHandle socket, const std::uint8_t* bytes, std::size_t size);

// The text of the last socket error.
std::string LastSocketError();

}  // namespace gpsupload::sim
