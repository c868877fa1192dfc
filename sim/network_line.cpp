/*
 * Serves one TCP host at a time behind a listening socket that stays open from host to host.
 * Listen resolves the address, binds it and names the port; after that the event loop asks Watches
 * what to wait for and passes the result to Service, which reads the host's bytes into pieces and
 * accepts newcomers. Line data and Telnet answers share one queue, unsent_, which Flush empties as
 * far as the socket takes it. A failed read or send closes the connection and clears telnet_ and
 * unsent_ midway, so code that goes on using them first checks that the connection still stands.
 */
#include "network_line.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <array>
#include <cstring>
#include <utility>

#include "baud_rate.h"
#include "sockets.h"

namespace gpsupload::sim {
namespace {

#ifdef _WIN32
constexpr IoHandle kFailedSocket = static_cast<IoHandle>(INVALID_SOCKET);
#else
constexpr IoHandle kFailedSocket = -1;
#endif

constexpr std::size_t kReadSize = 4096;

// The host part of a port name for the bound address: a listener on every address is
// reached on the loopback one.
std::string HostForName(const sockaddr_storage& bound) {
  std::array<char, NI_MAXHOST> text{};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&bound), sizeof bound, text.data(),
                  static_cast<socklen_t>(text.size()), nullptr, 0, NI_NUMERICHOST) != 0) {
    return "127.0.0.1";
  }
  const std::string host = text.data();
  // The brackets keep the address's own colons apart from the one before the port.
  if (bound.ss_family == AF_INET6) return host == "::" ? "[::1]" : "[" + host + "]";
  return host == "0.0.0.0" ? "127.0.0.1" : host;
}

IoHandle OpenListener(const addrinfo& address, std::string& error) {
  const IoHandle listener =
      static_cast<IoHandle>(socket(address.ai_family, address.ai_socktype, address.ai_protocol));
  if (listener == kFailedSocket) {
    error = "socket: " + LastSocketError();
    return kNoHandle;
  }
#ifndef _WIN32
  // A port given again soon after an earlier run still binds.
  const int on = 1;
  setsockopt(static_cast<int>(listener), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
  if (bind(listener, address.ai_addr, static_cast<socklen_t>(address.ai_addrlen)) != 0) {
    error = "bind: " + LastSocketError();
  } else if (listen(listener, 8) != 0) {
    error = "listen: " + LastSocketError();
  } else if (!MakeNonBlocking(listener)) {
    error = "non-blocking socket: " + LastSocketError();
  } else {
    return listener;
  }
  // Each failing branch has put its reason in `error` by now, because closing the socket may
  // replace the system's last error.
  CloseSocket(listener);
  return kNoHandle;
}

}  // namespace

std::unique_ptr<NetworkLine> NetworkLine::Listen(const ListenAddress& address, Protocol protocol, LogSink log,
                                                 std::string& error) {
  addrinfo hints{};
  // Either address family will do: the loop below tries the results in order and keeps the first
  // that binds and listens. If none does, `reason` holds the last failure.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port_text = std::to_string(address.port);
  const int lookup =
      getaddrinfo(address.host.empty() ? nullptr : address.host.c_str(), port_text.c_str(), &hints, &found);
  if (lookup != 0) {
    error = "cannot listen on " + address.host + ": " + gai_strerror(lookup);
    return nullptr;
  }
  IoHandle listener = kNoHandle;
  std::string reason = "no address";
  for (const addrinfo* each = found; each != nullptr && listener == kNoHandle; each = each->ai_next) {
    listener = OpenListener(*each, reason);
  }
  freeaddrinfo(found);
  const std::string where = (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) +
                            ":" + port_text;
  if (listener == kNoHandle) {
    error = "cannot listen on " + where + ": " + reason;
    return nullptr;
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    error = "cannot listen on " + where + ": getsockname: " + LastSocketError();
    CloseSocket(listener);
    return nullptr;
  }
  const std::uint16_t port = ntohs(bound.ss_family == AF_INET6
                                       ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                       : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  const std::string name = std::string(protocol == Protocol::kRfc2217 ? "rfc2217://" : "socket://") +
                           HostForName(bound) + ":" + std::to_string(port);
  // The constructor is private, so make_unique cannot reach it. The line owns the listener from
  // here on and closes it in HangUp.
  return std::unique_ptr<NetworkLine>(new NetworkLine(listener, protocol, name, port, std::move(log)));
}

NetworkLine::NetworkLine(IoHandle listener, Protocol protocol, std::string port_name, std::uint16_t port,
                         LogSink log)
    : listener_(listener), protocol_(protocol), port_name_(std::move(port_name)), port_(port), log_(std::move(log)) {}

NetworkLine::~NetworkLine() { HangUp(); }

void NetworkLine::Log(const std::string& line) const {
  if (log_) log_(line);
}

// An empty telnet_ on a live connection means raw TCP, which has no way to tell a speed.
std::uint32_t NetworkLine::HostRate() const {
  if (connection_ == kNoHandle) return 0;
  return telnet_ ? telnet_->Rate() : kUploadRate;
}

void NetworkLine::Watches(bool take_input, std::vector<Watch>& out) const {
  if (listener_ == kNoHandle) return;
  out.push_back({listener_, kReadable});
  if (connection_ != kNoHandle) {
    // Room to write is asked for only while bytes wait: an idle socket is nearly always writable
    // and would wake the loop without end. With no input wanted and nothing queued the events are
    // 0, yet the handle stays listed so that a broken connection is still reported.
    out.push_back({connection_, (take_input ? kReadable : 0u) | (unsent_.empty() ? 0u : kWritable),
                   connection_serial_});
  }
}

// Only a failed listener makes this false; losing a host leaves the line open for the next one.
bool NetworkLine::Service(std::span<const Watch> ready, std::vector<LinePiece>& pieces) {
  // The connection first: a host that closed and connected again has its old
  // connection's end read before the new one is looked at.
  for (const Watch& watch : ready) {
    if (watch.handle != connection_ || connection_ == kNoHandle) continue;
    // False from TakeInput means the connection is closed, so there is no socket left to flush.
    if ((watch.events & (kReadable | kBroken)) != 0 && !TakeInput(pieces, kReadSize)) continue;
    if ((watch.events & kWritable) != 0) Flush();
  }
  for (const Watch& watch : ready) {
    if (watch.handle != listener_ || listener_ == kNoHandle) continue;
    if ((watch.events & kBroken) != 0) {
      Log("the listening socket failed");
      return false;
    }
    if ((watch.events & kReadable) != 0) Accept(pieces);
  }
  return true;
}

void NetworkLine::Accept(std::vector<LinePiece>& pieces) {
  // Takes every connection that waits, not just one. If two are queued, the second cuts off the
  // first, and the last one accepted is the host served.
  while (listener_ != kNoHandle) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const auto accepted = static_cast<IoHandle>(accept(listener_, reinterpret_cast<sockaddr*>(&peer), &length));
    if (accepted == kFailedSocket) return;  // none waiting (or one that gave up meanwhile)
    if (!MakeNonBlocking(accepted)) {
      Log("a host's connection could not be set up: " + LastSocketError());
      CloseSocket(accepted);
      continue;
    }
    if (connection_ != kNoHandle) {
      // The host served until now may have gone already, its end not read yet; if not,
      // what it sent before it is cut off still goes on the line, as it would have
      // through a port server, and it is closed as a host that leaves.
      TakeInput(pieces, kMostTakenAtHandOver);
      // Does nothing if TakeInput already found the old host gone, so the takeover is logged only
      // for a host that was still connected.
      CloseConnection("a new connection takes the line over: the host served until now is cut off");
    }
    SendAtOnce(accepted);
    connection_ = accepted;
    // Raised before Watches can list the new connection, so a reused handle number still shows a
    // different serial; the first connection gets 1, while the listener's watch keeps 0.
    ++connection_serial_;
    // A fresh server for each connection also starts the speed and the count of dropped answers
    // anew.
    if (protocol_ == Protocol::kRfc2217) telnet_.emplace(kUnsetLineRate);
    Log("a host connected to " + port_name_);
  }
}

// `most` is checked only after a read, so a call can pass it by less than one buffer: with 4096, a
// read of 4095 bytes allows another of up to 4096.
bool NetworkLine::TakeInput(std::vector<LinePiece>& pieces, std::size_t most) {
  std::array<std::uint8_t, kReadSize> buffer{};
  std::size_t taken = 0;
  do {
    const Moved got = ReceiveSome(connection_, buffer.data(), buffer.size());
    if (got.result == Moved::Result::kWouldBlock) return true;
    if (got.result != Moved::Result::kMoved) {
      CloseConnection(got.result == Moved::Result::kEnded ? "the host closed the connection"
                                                          : "the connection failed: " + LastSocketError());
      return false;
    }
    taken += got.count;
    const std::span<const std::uint8_t> bytes(buffer.data(), got.count);
    if (!telnet_) {
      pieces.push_back({{bytes.begin(), bytes.end()}, kUploadRate});
      // In a do loop this jumps to the condition, so raw bytes count towards `most` too.
      continue;
    }
    // The answers queue behind what waits for the host already, in the room left.
    const std::size_t waiting = unsent_.size();
    const std::size_t limit = kMaxUnsent + kAnswerReserve;
    const std::uint64_t dropped_before = telnet_->DroppedAnswers();
    // The limit is 262144 + 16384 = 278528 bytes, so with 270000 waiting the answers get 8528. One
    // large Write can carry the queue past the limit; the room is then 0, where the unsigned
    // subtraction would wrap to a huge number.
    telnet_->Receive(bytes, pieces, unsent_, waiting < limit ? limit - waiting : 0);
    for (const std::string& note : telnet_->TakeNotes()) Log(note);
    // True only when the count leaves 0, so a connection logs this once; CloseConnection gives the
    // total.
    if (dropped_before == 0 && telnet_->DroppedAnswers() != 0) {
      Log("the host leaves its answers unread: those that find no room are dropped");
    }
    if (unsent_.size() != waiting) {
      Flush();
      // A send that failed in Flush has reset telnet_ and closed the socket, and another round
      // would use both.
      if (connection_ == kNoHandle) return false;
    }
  } while (taken < most);
  return true;
}

void NetworkLine::Flush() {
  std::size_t done = 0;
  while (done < unsent_.size()) {
    const Moved sent = SendSome(connection_, unsent_.data() + done, unsent_.size() - done);
    if (sent.result == Moved::Result::kWouldBlock) break;
    if (sent.result != Moved::Result::kMoved) {
      CloseConnection("the connection failed: " + LastSocketError());
      // CloseConnection has emptied unsent_, so the erase below would run past its end.
      return;
    }
    done += sent.count;
  }
  // What the socket did not take stays at the front in order, and Watches then asks for kWritable
  // until it is gone.
  unsent_.erase(unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(done));
}

long NetworkLine::Write(std::span<const std::uint8_t> bytes) {
  if (listener_ == kNoHandle) return -1;
  // Nobody is on the line: the bytes go nowhere.
  if (connection_ == kNoHandle) return static_cast<long>(bytes.size());
  // Checked before the bytes are added: a write is taken whole or not at all, and the last one
  // taken may carry the queue over kMaxUnsent.
  if (unsent_.size() >= kMaxUnsent) return 0;
  if (telnet_) {
    TelnetServer::AppendData(bytes, unsent_);
  } else {
    unsent_.insert(unsent_.end(), bytes.begin(), bytes.end());
  }
  Flush();
  // Counts the line's own bytes, whatever the queue holds for them; some may still be waiting to
  // be sent.
  return static_cast<long>(bytes.size());
}

void NetworkLine::CloseConnection(const std::string& why) {
  if (connection_ == kNoHandle) return;
  Log(why);
  // Read before telnet_ is reset, since the count goes with it.
  if (telnet_ && telnet_->DroppedAnswers() != 0) {
    Log(std::to_string(telnet_->DroppedAnswers()) + " answers the host left unread were dropped");
  }
  CloseSocket(connection_);
  connection_ = kNoHandle;
  telnet_.reset();
  ReleaseUnsent();
}

// Clearing the vector would keep its capacity, which HeldForHost reports; the temporary takes the
// buffer and frees it.
void NetworkLine::ReleaseUnsent() { std::vector<std::uint8_t>().swap(unsent_); }

// Each handle is tested and then set to kNoHandle, so the destructor can call this again after an
// earlier hang-up. With the listener gone, IsOpen is false, Watches lists nothing and Write
// returns -1.
void NetworkLine::HangUp() {
  if (connection_ != kNoHandle) {
    CloseSocket(connection_);
    connection_ = kNoHandle;
  }
  if (listener_ != kNoHandle) {
    CloseSocket(listener_);
    listener_ = kNoHandle;
  }
  telnet_.reset();
  ReleaseUnsent();
}

}  // namespace gpsupload::sim
