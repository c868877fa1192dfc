/*
 * Gives the simulator a serial line made of a pseudo-terminal pair. Open sets up both ends and
 * hands them to a PtyLink, which closes them in HangUp or on destruction. The owner's poll loop
 * asks Watches what to wait for and passes the results to Service, which returns received bytes
 * together with the host's speed. A master descriptor of -1 marks a closed line, and the methods
 * test for it before using the descriptor.
 */
#include "pty_link.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "baud_rate.h"
#include "terminal_speed.h"

namespace gpsupload::sim {
namespace {

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::unique_ptr<PtyLink> PtyLink::Open(std::string& error) {
  // O_NOCTTY keeps the terminal from becoming the simulator's controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    error = SystemError("posix_openpt");
    return nullptr;
  }
  std::array<char, 128> name{};
  if (grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name.data(), name.size()) != 0) {
    // The message is made before close, which may overwrite errno.
    error = SystemError("pseudo-terminal set-up");
    close(master);
    return nullptr;
  }
  const int slave = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    error = SystemError("open of the slave device");
    close(master);
    return nullptr;
  }
  // Raw from the start: with the default echo the slave would send the receiver's own
  // output back to it before the host has set the line up.
  termios settings{};
  if (tcgetattr(slave, &settings) == 0) {
    cfmakeraw(&settings);
    // Until the host sets a speed of its own, HostRate sees this one. The dereference needs
    // kUnsetLineRate to be a rate that SpeedFromBaud knows.
    cfsetispeed(&settings, *SpeedFromBaud(kUnsetLineRate));
    cfsetospeed(&settings, *SpeedFromBaud(kUnsetLineRate));
    tcsetattr(slave, TCSANOW, &settings);
  }
  // Read and Write count on this flag: without it they would block the caller instead of returning
  // 0.
  const int flags = fcntl(master, F_GETFL);
  if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
    error = SystemError("fcntl");
    close(slave);
    close(master);
    return nullptr;
  }
  return std::unique_ptr<PtyLink>(new PtyLink(master, slave, name.data()));
}

PtyLink::PtyLink(int master_fd, int slave_fd, std::string slave_path)
    : master_fd_(master_fd), slave_fd_(slave_fd), slave_path_(std::move(slave_path)) {}

PtyLink::~PtyLink() { HangUp(); }

std::uint32_t PtyLink::HostRate() const {
  if (master_fd_ < 0) return 0;
  termios settings{};
  if (tcgetattr(master_fd_, &settings) != 0) return 0;
  const std::uint32_t rate = BaudFromSpeed(cfgetospeed(&settings));
  // The input speed is consulted only when the output speed maps to no known rate.
  return rate != 0 ? rate : BaudFromSpeed(cfgetispeed(&settings));
}

void PtyLink::Watches(bool take_input, std::vector<Watch>& out) const {
  // With input held back the handle is still listed with no events asked for, so the line stays in
  // the caller's set.
  if (master_fd_ >= 0) out.push_back({master_fd_, take_input ? kReadable : 0u});
}

bool PtyLink::Service(std::span<const Watch> ready, std::vector<LinePiece>& pieces) {
  for (const Watch& watch : ready) {
    if (watch.handle != master_fd_) continue;
    // Readable is tested before broken, so bytes still waiting are taken before the line is given
    // up. One call reads at most 4096 bytes.
    if ((watch.events & kReadable) != 0) {
      std::array<std::uint8_t, 4096> buffer{};
      const ssize_t count = Read(buffer);
      if (count < 0) return false;
      if (count > 0) {
        // The speed is sampled as the bytes arrive: that is the speed they were sent at.
        pieces.push_back({{buffer.begin(), buffer.begin() + count}, HostRate()});
      }
    } else if ((watch.events & kBroken) != 0) {
      return false;
    }
  }
  return true;
}

ssize_t PtyLink::Read(std::span<std::uint8_t> buffer) {
  if (master_fd_ < 0) return -1;
  while (true) {
    const ssize_t count = read(master_fd_, buffer.data(), buffer.size());
    if (count > 0) return count;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // End of file and the remaining errors both count as a dead line.
    return -1;
  }
}

ssize_t PtyLink::Write(std::span<const std::uint8_t> bytes) {
  if (master_fd_ < 0) return -1;
  while (true) {
    const ssize_t count = write(master_fd_, bytes.data(), bytes.size());
    // The count may be smaller than bytes.size(); the caller has to keep the rest and offer it
    // again.
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

void PtyLink::HangUp() {
  if (slave_fd_ >= 0) close(slave_fd_);
  if (master_fd_ >= 0) close(master_fd_);
  // Resetting both makes a second call harmless, such as the destructor's after an explicit
  // hang-up.
  slave_fd_ = -1;
  master_fd_ = -1;
}

}  // namespace gpsupload::sim
