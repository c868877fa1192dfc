#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace bench {

// A child process's output on a pipe the bench holds, handed out a line at a
// time. The descriptor stays its owner's.
class OutputLines {
 public:
  explicit OutputLines(int fd) : fd_(fd) {}

  // The next line, without its newline (the last one may have none); false
  // once the output has ended with nothing left, or `deadline` has passed.
  // Waits at most `step` at a time, calling `before_wait` before each wait
  // (to sample the child meanwhile).
  bool Next(std::chrono::steady_clock::time_point deadline, std::string& line,
            std::chrono::milliseconds step = std::chrono::milliseconds::max(),
            const std::function<void()>& before_wait = {});
  // Whether the output has ended (the child closed it, or exited).
  bool Ended() const { return ended_; }

 private:
  int fd_;
  std::string pending_;  // output read but not yet split into lines
  bool ended_ = false;
};

}  // namespace bench
