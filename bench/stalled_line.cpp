#include "stalled_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace bench {

namespace {
constexpr int kMaxFillRounds = 20;
constexpr std::chrono::milliseconds kSettle{10};
}  // namespace

StalledLine::StalledLine() {
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0) return;
  char name[128];
  if (ptsname_r(master_fd_, name, sizeof name) != 0) return;
  device_path_ = name;

  // Fill the buffer through an open of our own, kept open so that the line
  // does not hang up between the host's opens.
  filler_fd_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (filler_fd_ < 0) return;
  termios line{};
  if (tcgetattr(filler_fd_, &line) != 0) return;
  cfmakeraw(&line);
  if (tcsetattr(filler_fd_, TCSANOW, &line) != 0) return;
  // The kernel moves what was written on to the far end's buffer a moment
  // later, which can make room again: fill until a round after a short
  // settle takes nothing more.
  for (int round = 0; round < kMaxFillRounds; ++round) {
    if (round > 0) std::this_thread::sleep_for(kSettle);
    size_t taken = 0;
    if (!FillOnce(taken)) return;
    if (round > 0 && taken == 0) {
      ok_ = true;
      return;
    }
  }
}

bool StalledLine::FillOnce(size_t& taken) {
  const char filler[1024] = {};
  for (;;) {
    const ssize_t written = write(filler_fd_, filler, sizeof filler);
    if (written > 0) {
      taken += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    return written < 0 && errno == EAGAIN;
  }
}

StalledLine::~StalledLine() {
  if (filler_fd_ >= 0) close(filler_fd_);
  if (master_fd_ >= 0) close(master_fd_);
}

void StalledLine::Drain() {
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(master_fd_, buffer, sizeof buffer);
    if (count > 0) continue;
    if (count < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace bench
