#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bench {

// The programs of the same build tree the command line runs are measured with.
struct CliPrograms {
  std::string cli;
  std::string simulator;
};

// One run of gpsupload-cli as a child process, measured from outside.
struct CliRun {
  std::string failure;      // empty when it ran as meant and the receiver verified the image
  uint64_t peak_kib = 0;    // the cli process's VmHWM
  double cpu_seconds = 0;   // its CPU time over the whole run
  double seconds = 0;       // start to exit
  uint64_t output_bytes = 0;  // with an unread pipe: what came out once it was read
  bool Ok() const { return failure.empty(); }
};

// A primary basemap in the legacy form (--kind primary --legacy --yes)
// whose erase wait the receiver floods (--erase-flood) at the line's speed
// for `flood`: every byte read is an erase step, a log line that replaces
// the one before and a counter that moves on. `log_file` empty: the default
// output; otherwise --verbose (the whole log on standard output) and --log
// to that file. Standard output is /dev/null.
CliRun MeasureEraseFlood(const CliPrograms& programs, const std::string& image,
                         std::chrono::seconds flood, const std::string& log_file);

// A detailed map sent unpaced with --verbose, standard output a pipe nobody
// reads: past the pipe's own buffer every frame's log line and bar update
// wait in the cli. The peak is read once the receiver has the whole image;
// then the output is read to its end and the cli exits.
CliRun MeasureStalledOutput(const CliPrograms& programs, const std::string& image);

// Ctrl-C (SIGINT) in the middle of an erase flood.
struct InterruptTrial {
  std::string failure;
  double read_rate = 0;      // bytes/s the cli read in the second before SIGINT: the flood
  uint64_t bytes_read = 0;   // what it had read by then
  double milliseconds = 0;   // SIGINT to the cli's exit
  int exit_code = -1;
  bool end_frame = false;    // the receiver got the end frame
  uint64_t received_bytes = 0;  // and this many bytes of data frames before it
  bool Ok() const { return failure.empty(); }
};
// `received_file` is where the receiver writes what it got once the end
// frame comes.
InterruptTrial MeasureInterruptInFlood(const CliPrograms& programs, const std::string& image,
                                       const std::string& received_file);

}  // namespace bench
