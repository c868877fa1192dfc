#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What a line reported of the bytes it received (a UART's overrun, framing
// or parity errors, a break), whether the port's driver said so or a
// network port's server did.
struct LineErrors {
  bool overrun = false;
  bool buffer_overflow = false;
  bool framing = false;
  bool parity = false;
  bool line_break = false;
};

// The notes of what the line reported, a line each, kept until the trace
// takes them. Without a trace nobody takes them, and a noisy line must not
// fill the memory: beyond a bound, further notes are dropped.
class LineNotes {
 public:
  static constexpr size_t kLimit = 64;

  void Add(const LineErrors& errors);
  void Add(std::string note);
  std::vector<std::string> Take();
  void Clear() { notes_.clear(); }

 private:
  std::vector<std::string> notes_;
};
