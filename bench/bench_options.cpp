/*
 * Turns the bench's command line into a BenchParse. The paths of the two programs are first
 * derived from where the bench itself runs, and CLI11 then overwrites those the arguments name. A
 * caller has to look at `exit` before it uses the options, because a parse that ended early may
 * have filled in just some of them.
 */
#include "bench_options.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <system_error>

#include "cli_process.h"

namespace bench {

// The first parent_path drops the program's name, the second its folder: /b/bench/x gives
// /b/sim/gpsupload-sim. When the link can't be read, the bare name is the fallback.
std::string SimulatorBesideThisProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "gpsupload-sim";
  return (self.parent_path().parent_path() / "sim" / "gpsupload-sim").string();
}

BenchParse ParseBenchOptions(int argc, char** argv) {
  BenchParse parse;
  parse.options.simulator = SimulatorBesideThisProgram();
  parse.options.cli = CliBesideThisProgram();
  CLI::App app{
      "Runs the upload engine in this process against the receiver simulator and prints the\n"
      "host's cost per frame, the paced throughput against the line's stop-and-wait limit, the\n"
      "CPU share and peak memory of an upload, and the stop latency of the worker, each with\n"
      "its goal; then runs the command line under an erase flood and into an unread pipe and\n"
      "compares its peak memory over a short and a long run, and times a Ctrl-C in a flood;\n"
      "then 1, 4, 16, 64, 256 and 1024 paced receivers at once (one simulator process for them)\n"
      "through the command line, and the time to a receiver behind silent ports with --port\n"
      "auto and --port all.\n"
      "Takes about five minutes. Exits 0 when every figure was measured, met or not."};
  // default_str sets just the text --help shows; ExistingFile tests a path given as an argument,
  // not the derived one.
  app.add_option("--sim", parse.options.simulator, "the receiver simulator program")
      ->default_str(parse.options.simulator)
      ->check(CLI::ExistingFile);
  app.add_option("--cli", parse.options.cli, "the command line program")
      ->default_str(parse.options.cli)
      ->check(CLI::ExistingFile);
  app.add_option("--stop-runs", parse.options.stop_runs, "Terminates timed at each stop point")
      ->default_val(5)
      ->check(CLI::Range(1, 50));
  app.add_flag("--fleet-only", parse.options.fleet_only,
               "only the figures of several receivers at once and of the search past silent ports");
  try {
    // CLI11 throws for --help as well as for bad usage, so both end in the catch below.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    parse.exit = true;
    // --help ends with 0; every other way out is bad usage.
    parse.exit_code = app.exit(error) == 0 ? 0 : 2;
  }
  return parse;
}

}  // namespace bench
