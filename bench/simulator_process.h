#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "output_lines.h"
#include <vector>

namespace bench {

// The receiver simulator as a child process: started with its flags, its
// device path taken from its first line of output (with --receivers N, its
// N ports from its first N lines), ended by itself after a transfer or by
// SIGTERM.
class SimulatorProcess {
 public:
  // Starts `program` with `arguments` and waits for its `ports` device
  // paths. Null, with `error` set, when it does not start or prints no path
  // in time.
  static std::unique_ptr<SimulatorProcess> Start(const std::string& program,
                                                 const std::vector<std::string>& arguments,
                                                 std::string& error, size_t ports = 1);
  // Ends a simulator still running (SIGTERM) and reaps it.
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // The pseudo-terminal the host opens as its serial port.
  const std::string& DevicePath() const { return device_paths_.front(); }
  const std::vector<std::string>& DevicePaths() const { return device_paths_; }

  struct Ending {
    bool verified = false;  // exited 0: every image arrived whole and verified
    std::string summary;    // its last line of output
    std::vector<std::string> summaries;  // every line after the device paths: one per transfer
  };
  // Waits for it to end by itself (after the end frame); SIGTERM once
  // `timeout` has passed.
  Ending WaitForEnd(std::chrono::milliseconds timeout);
  // Reads what it has said so far, without waiting, and keeps it for
  // WaitForEnd. With many receivers their summary lines fill a pipe nobody
  // reads, and a simulator stuck in that write would stall every receiver.
  void TakeOutput();

 private:
  SimulatorProcess(pid_t pid, int output_fd) : pid_(pid), output_fd_(output_fd), lines_(output_fd) {}
  // Ends it (when `terminate`) and collects its exit status.
  int Reap(bool terminate);

  pid_t pid_ = -1;
  int output_fd_ = -1;
  std::vector<std::string> device_paths_;
  std::vector<std::string> said_;  // lines after the device paths, taken while it ran
  OutputLines lines_;
};

}  // namespace bench
