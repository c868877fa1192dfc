#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cli_memory.h"

namespace bench {

// One run of gpsupload-cli with one --port per receiver and --json, the
// receivers paced, all served by one simulator process, measured from
// outside. The run fails unless every image verified, the cli exited 0 and
// its JSON lines hold every state of every upload.
struct FleetRun {
  std::string failure;  // empty when every upload went through and every receiver verified its image
  int receivers = 0;
  uint64_t image_size = 0;
  // Each upload's achieved rate as a share of its line's stop-and-wait
  // limit, over its transfer: from its upload_mode_entered line to the
  // block_acknowledged line of its final frame, as the bench read them.
  std::vector<double> line_shares;
  double seconds = 0;      // the cli's start to its exit
  double cpu_seconds = 0;  // its user and system time over the whole run
  uint64_t peak_kib = 0;   // its VmHWM
  uint64_t lines_left_out = 0;  // progress lines it thinned: the bench did not keep up
  int runs = 1;            // how many runs this one was the best of
  bool Ok() const { return failure.empty(); }
  double LowestShare() const;
};

FleetRun MeasureFleet(const CliPrograms& programs, const std::string& image, int receivers);

// The time from the cli's start to its receiver_found line: the ports
// `silent` simulators that never answer, then one that does.
struct SearchRun {
  std::string failure;
  double seconds = 0;
  double exit_seconds = 0;  // the cli's start to its exit: every port's search over, the upload done
  bool Ok() const { return failure.empty(); }
};

// `port` is "auto" (one port after the other) or "all" (every port at once).
SearchRun MeasureSearch(const CliPrograms& programs, const std::string& image, const std::string& port,
                        int silent);

}  // namespace bench
