#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "line.h"
#include "listen_address.h"
#include "telnet_server.h"

namespace gpsupload::sim {

// The receiver behind a network port: a listening TCP socket that serves one host at a
// time. With RFC 2217 the host's speed changes reach the receiver as on a serial line;
// raw TCP has no line control, and the line stands at the upload speed, as a port
// server's line set up for a receiver in upload mode does.
//
// The receiver stays as it is when a host leaves: the next connection finds it where the
// last one left it (the search's connection, then the upload's). Each connection starts
// with the line where a port server puts it back, at the speed before any was set. A
// new connection while one is served takes the line over, as on a port server that
// closes its old user's connection: a host that hangs on idle cannot lock the port.
// For the receiver it is the old host leaving and the new one coming.
class NetworkLine final : public Line {
 public:
  enum class Protocol { kRfc2217, kRaw };
  using LogSink = std::function<void(const std::string&)>;

  static std::unique_ptr<NetworkLine> Listen(const ListenAddress& address, Protocol protocol, LogSink log,
                                             std::string& error);
  ~NetworkLine() override;
  NetworkLine(const NetworkLine&) = delete;
  NetworkLine& operator=(const NetworkLine&) = delete;

  const std::string& PortName() const override { return port_name_; }
  std::uint16_t Port() const { return port_; }
  std::uint32_t HostRate() const override;
  bool IsOpen() const override { return listener_ != kNoHandle; }
  void Watches(bool take_input, std::vector<Watch>& out) const override;
  bool Service(std::span<const Watch> ready, std::vector<LinePiece>& pieces) override;
  long Write(std::span<const std::uint8_t> bytes) override;
  void HangUp() override;

  // Bytes for the host that wait for room in the connection are kept up to this much;
  // beyond it the line's bytes are lost, as on a cable nobody reads.
  static constexpr std::size_t kMaxUnsent = 256 * 1024;
  // The Telnet answers may go this far beyond it, so a host that is behind with the
  // line's data still gets the answer to its purge; past that they are dropped, so a
  // host that sends requests and reads nothing cannot make them pile up.
  static constexpr std::size_t kAnswerReserve = 16 * 1024;
  // What a host that is cut off by a new connection had sent is taken from its
  // connection up to this much: one that goes on sending cannot hold the hand-over up.
  static constexpr std::size_t kMostTakenAtHandOver = 256 * 1024;

  // The memory the bytes waiting for the host hold now; none while no host is there.
  std::size_t HeldForHost() const { return unsent_.capacity(); }

 private:
  NetworkLine(IoHandle listener, Protocol protocol, std::string port_name, std::uint16_t port, LogSink log);

  void Accept(std::vector<LinePiece>& pieces);
  // Takes the host's bytes, read by read, until there are none for now or at least
  // `most` were taken; false when the host has gone (the connection is closed then).
  bool TakeInput(std::vector<LinePiece>& pieces, std::size_t most);
  void Flush();
  void CloseConnection(const std::string& why);
  // Gives back the memory the bytes for the host held, not just the bytes.
  void ReleaseUnsent();
  void Log(const std::string& line) const;

  IoHandle listener_;
  IoHandle connection_ = kNoHandle;
  std::uint64_t connection_serial_ = 0;
  Protocol protocol_;
  std::string port_name_;
  std::uint16_t port_;
  LogSink log_;
  std::optional<TelnetServer> telnet_;
  std::vector<std::uint8_t> unsent_;
};

}  // namespace gpsupload::sim
