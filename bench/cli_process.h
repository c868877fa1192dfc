#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output_lines.h"

namespace bench {

// gpsupload-cli as a child process of the bench, its standard input and
// error on /dev/null. Its standard output goes to /dev/null, or to a pipe
// the bench holds and reads only when told: until then the output stalls
// once the pipe is full, as a pipe into a program that has stopped reading.
class CliProcess {
 public:
  enum class Output { Discarded, UnreadPipe };

  // Null, with `error` set, when it does not start.
  static std::unique_ptr<CliProcess> Start(const std::string& program,
                                           const std::vector<std::string>& arguments, Output output,
                                           std::string& error);
  // Kills and reaps it if it still runs.
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Its peak resident set size so far (VmHWM), in KiB, read from /proc; 0
  // once it has ended, when the system keeps no such figure for it.
  uint64_t PeakResidentKiB() const;
  // The bytes it has read so far, from any file, its port included
  // (rchar); 0 once it has ended.
  uint64_t BytesRead() const;
  void Signal(int signal_number);
  // Reads its output and drops it until the output ends or `timeout`
  // passes; the bytes read. With the pipe only.
  uint64_t DrainOutput(std::chrono::milliseconds timeout);
  // The next line of its output, without the newline; false once the output
  // has ended or `deadline` has passed. Reads its peak every few
  // milliseconds meanwhile. With the pipe only.
  bool ReadLine(std::chrono::steady_clock::time_point deadline, std::string& line);

  struct Ending {
    bool exited = false;      // false: killed after the time-out, or ended by a signal
    int exit_code = -1;
    double cpu_seconds = 0;   // its user and system time
    uint64_t peak_kib = 0;    // the last peak read while it ran
    std::chrono::steady_clock::time_point at{};  // when the end was seen (within a millisecond)
  };
  // Waits for it to end, reading its peak every few milliseconds meanwhile;
  // kills it once `timeout` has passed.
  Ending WaitForExit(std::chrono::milliseconds timeout);

 private:
  CliProcess(pid_t pid, int output_fd) : pid_(pid), output_fd_(output_fd), lines_(output_fd) {}

  pid_t pid_ = -1;
  int output_fd_ = -1;
  uint64_t peak_kib_ = 0;
  OutputLines lines_;
};

// ../src/cli/gpsupload-cli from the folder this program runs from: the
// command line of the same build tree.
std::string CliBesideThisProgram();

}  // namespace bench
