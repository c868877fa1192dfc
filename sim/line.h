#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gpsupload::sim {

// A handle the event loop can wait on: a file descriptor, or a socket on Windows.
using IoHandle = std::intptr_t;
inline constexpr IoHandle kNoHandle = -1;

// What to wait for on a handle, and what a wait found.
enum IoEvent : unsigned {
  kReadable = 1,
  kWritable = 2,
  kBroken = 4,  // hung up or failed; reported whether asked for or not
};

struct Watch {
  IoHandle handle = kNoHandle;
  unsigned events = 0;
  // Told apart from an earlier handle the system gave the same number (a connection
  // closed and the next one accepted): a line counts its handles up.
  std::uint64_t serial = 0;
};

// Bytes the host sent while its end of the line stood at `rate` bit/s.
struct LinePiece {
  std::vector<std::uint8_t> bytes;
  std::uint32_t rate = 0;
};

// The receiver's end of the line to the host: a pseudo-terminal, or a network port
// that a host reaches over TCP. Non-blocking throughout; an event loop waits on the
// handles it names and lets it act on what the wait found.
class Line {
 public:
  virtual ~Line() = default;

  // What the host gives as its port: the device path, or rfc2217:// or socket:// and
  // the address.
  virtual const std::string& PortName() const = 0;

  // The speed the host has set on its end of the line; 0 when it cannot be known, or
  // no host is there.
  virtual std::uint32_t HostRate() const = 0;

  // False once the line is gone: hung up (the fault) or failed.
  virtual bool IsOpen() const = 0;

  // The handles to wait on and for what. With `take_input` false the host's bytes are
  // left where they are, so its writes wait as they would on a full cable.
  virtual void Watches(bool take_input, std::vector<Watch>& out) const = 0;

  // Acts on what a wait found on this line's handles: the host's bytes go to `pieces`
  // with the speed each was sent at. False when the line failed.
  virtual bool Service(std::span<const Watch> ready, std::vector<LinePiece>& pieces) = 0;

  // Puts bytes on the line towards the host; the count taken. A line never waits for
  // its reader: what is not taken is lost. -1 on a dead line.
  virtual long Write(std::span<const std::uint8_t> bytes) = 0;

  // Drops the line as an unplugged adapter would: the host's port is hung up.
  virtual void HangUp() = 0;
};

}  // namespace gpsupload::sim
