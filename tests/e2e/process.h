#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A child process with its output in files, for end-to-end tests.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args, const std::string& out_file,
          const std::string& err_file);
  ~Process();  // kills a child still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The exit status, or empty when it did not end in time (it is then killed).
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Signal(int signal);
  bool Running();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::string ReadFile(const std::string& path);
std::vector<std::string> Lines(const std::string& text);
// Whether one of `lines` is exactly `line`.
bool Contains(const std::vector<std::string>& lines, const std::string& line);
