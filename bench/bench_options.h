#pragma once

#include <string>

namespace bench {

struct BenchOptions {
  std::string simulator;  // the gpsupload-sim program
  std::string cli;        // the gpsupload-cli program
  int stop_runs = 5;      // Terminates timed at each stop point
  bool fleet_only = false;  // only the figures of several receivers at once
};

// The options, or the exit status when the program is to end at once
// (--help, a bad option).
struct BenchParse {
  BenchOptions options;
  bool exit = false;
  int exit_code = 0;
};

BenchParse ParseBenchOptions(int argc, char** argv);

// ../sim/gpsupload-sim from the folder this program runs from: the simulator
// of the same build tree.
std::string SimulatorBesideThisProgram();

}  // namespace bench
