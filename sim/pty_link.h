#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "line.h"

namespace gpsupload::sim {

// The receiver's end of a pseudo-terminal pair. The host opens the slave device as its
// serial port; the simulator reads and writes the master. The simulator keeps the slave
// open too, so the host may close and reopen the port (as a search does) without the
// master seeing a hang-up in between.
class PtyLink final : public Line {
 public:
  static std::unique_ptr<PtyLink> Open(std::string& error);
  ~PtyLink() override;
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  const std::string& SlavePath() const { return slave_path_; }
  int MasterFd() const { return master_fd_; }

  const std::string& PortName() const override { return slave_path_; }
  bool IsOpen() const override { return master_fd_ >= 0; }

  // The speed the host has set on its end of the line (the master reports the slave's
  // settings); 0 when it cannot be read or is not a known rate.
  std::uint32_t HostRate() const override;

  void Watches(bool take_input, std::vector<Watch>& out) const override;
  bool Service(std::span<const Watch> ready, std::vector<LinePiece>& pieces) override;

  // Non-blocking: the count of bytes moved, 0 when nothing could be, -1 on a dead line.
  ssize_t Read(std::span<std::uint8_t> buffer);
  ssize_t Write(std::span<const std::uint8_t> bytes) override;

  // Closes both ends, as an unplugged adapter would: the host's port is hung up.
  void HangUp() override;

 private:
  PtyLink(int master_fd, int slave_fd, std::string slave_path);

  int master_fd_;
  int slave_fd_;
  std::string slave_path_;
};

}  // namespace gpsupload::sim
