/*
 * Splits what is read from a descriptor into lines, keeping the unfinished rest in `pending_`
 * between calls. Each pass tries the buffer first, so a line already read is returned even after
 * the deadline.
 */
#include "output_lines.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace bench {

bool OutputLines::Next(std::chrono::steady_clock::time_point deadline, std::string& line,
                       std::chrono::milliseconds step, const std::function<void()>& before_wait) {
  for (;;) {
    const size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return true;
    }
    // A rest without a newline is handed out once; the next call finds nothing and returns false.
    if (fd_ < 0 || ended_) {
      if (pending_.empty()) return false;
      line = std::move(pending_);
      pending_.clear();
      return true;
    }
    if (before_wait) before_wait();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Rounded up, since 0.4 ms cut to 0 would make poll return at once and spin until the
    // deadline.
    const auto left = std::min({std::chrono::ceil<std::chrono::milliseconds>(deadline - now), step,
                                std::chrono::milliseconds(INT_MAX)});
    pollfd ready{fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno != EINTR) return false;
    if (polled <= 0) continue;
    char buffer[4096];
    const ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // Zero is the end of the output; a read error is treated the same way.
    if (count <= 0) {
      ended_ = true;
      continue;
    }
    pending_.append(buffer, static_cast<size_t>(count));
  }
}

}  // namespace bench
