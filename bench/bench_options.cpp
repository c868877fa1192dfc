#include "bench_options.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <system_error>

namespace bench {

std::string SimulatorBesideThisProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "gpsupload-sim";
  return (self.parent_path().parent_path() / "sim" / "gpsupload-sim").string();
}

BenchParse ParseBenchOptions(int argc, char** argv) {
  BenchParse parse;
  parse.options.simulator = SimulatorBesideThisProgram();
  CLI::App app{
      "Runs the upload engine in this process against the receiver simulator and prints the\n"
      "host's cost per frame, the paced throughput against the line's stop-and-wait limit, the\n"
      "CPU share and peak memory of an upload, and the stop latency of the worker, each with\n"
      "its goal. Takes about half a minute. Exits 0 when every figure was measured, met or not."};
  app.add_option("--sim", parse.options.simulator, "the receiver simulator program")
      ->default_str(parse.options.simulator)
      ->check(CLI::ExistingFile);
  app.add_option("--stop-runs", parse.options.stop_runs, "Terminates timed at each stop point")
      ->default_val(5)
      ->check(CLI::Range(1, 50));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    parse.exit = true;
    // --help ends with 0; every other way out is bad usage.
    parse.exit_code = app.exit(error) == 0 ? 0 : 2;
  }
  return parse;
}

}  // namespace bench
