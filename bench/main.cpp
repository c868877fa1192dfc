// gpsupload-bench: the upload engine, in this process, against the receiver
// simulator. Prints a table of figures with their goals; the figures are
// information, so a missed goal does not change the exit status.

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_options.h"
#include "bench_report.h"
#include "cli_memory.h"
#include "fleet_report.h"
#include "fleet_uploads.h"
#include "network_report.h"
#include "result_table.h"
#include "scratch_directory.h"
#include "stop_latency.h"
#include "test_image.h"
#include "upload_measurement.h"

namespace {

// The small and the large upload differ 256 times in size, so a peak that grew with the image
// would stand out when AddPeakMemory is given both.
constexpr uint64_t kSmallImage = 64 * 1024;
constexpr uint64_t kLargeImage = 16 * 1024 * 1024;
// At 115200 baud and ten bits a byte, 196608 bytes take 196608 * 10 / 115200 = 17.1 s. Every paced
// run lasts at least that long, so a larger image lengthens the whole bench.
constexpr uint64_t kPacedImage = 192 * 1024;
// Other work on a shared machine slows some paced runs; the faster counts.
constexpr int kPacedRuns = 2;
// The command line's runs: a flood and an unread output, each short and long.
constexpr std::chrono::seconds kShortFlood{2};
// Kept a whole multiple of the short flood: the growth label divides the two as integers, 20 / 2 =
// 10, and would drop a remainder.
constexpr std::chrono::seconds kLongFlood{20};
constexpr uint64_t kShortStalledImage = 4 * 1024 * 1024;
// A whole multiple of the short one for the same reason: 64 / 4 = 16 times the size.
constexpr uint64_t kLongStalledImage = 64 * 1024 * 1024;

// Goes to standard error, so that standard output holds the report alone and can be redirected to
// a file.
void Progress(const std::string& text) {
  std::fprintf(stderr, "gpsupload-bench: %s\n", text.c_str());
}

// Several paced receivers at once, and a receiver behind silent ports,
// through the command line.
constexpr int kFleetSizes[] = {1, 4, 16, 64, 256, 1024};
constexpr int kSilentPorts = 4;

void AddFleetFigures(bench::ResultTable& table, const bench::CliPrograms& programs, const std::string& paced_image,
                     const std::string& small_image) {
  std::vector<bench::FleetRun> fleet;
  for (int receivers : kFleetSizes) {
    // As for one receiver alone: other work only slows a run, so the run
    // whose slowest upload did best counts.
    std::optional<bench::FleetRun> best;
    for (int run = 1; run <= kPacedRuns; ++run) {
      Progress(std::to_string(receivers) + " paced receivers at once through gpsupload-cli, run " +
               std::to_string(run) + " of " + std::to_string(kPacedRuns) + " (about 20 s)");
      bench::FleetRun measured = bench::MeasureFleet(programs, paced_image, receivers);
      // The first run is taken even if it failed, so best is set after the loop and has a failure
      // to report. A later run replaces it only if it succeeded and the one held either failed or
      // had a lower slowest share: 0.97 then 0.99 keeps the second, 0.99 then 0.97 the first, and
      // two failures the first.
      if (!best || (measured.Ok() && (!best->Ok() || measured.LowestShare() > best->LowestShare()))) {
        best = std::move(measured);
      }
    }
    best->runs = kPacedRuns;
    fleet.push_back(std::move(*best));
  }
  bench::AddFleet(table, fleet);
  Progress("a receiver behind " + std::to_string(kSilentPorts) + " silent ports: alone, --port auto, --port all");
  // With no silent ports the list holds just the port that answers, which gives the base time that
  // the other two searches are compared with.
  const auto alone = bench::MeasureSearch(programs, small_image, "auto", 0);
  const auto automatic = bench::MeasureSearch(programs, small_image, "auto", kSilentPorts);
  const auto all = bench::MeasureSearch(programs, small_image, "all", kSilentPorts);
  bench::AddSilentPortSearch(table, kSilentPorts, alone, automatic, all);
}

// Figures from a build with sanitizers or without optimisation say little
// about the program people run.
const char* BuildLine() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return "WARNING: built with sanitizers; these figures do not describe a release build";
#elif !defined(__OPTIMIZE__)
  return "WARNING: built without optimisation; these figures do not describe a release build";
#else
  return "optimised build";
#endif
}

// Other work on the machine slows wake-ups and shows in the paced figures.
std::string MachineLine() {
  utsname machine{};
  uname(&machine);
  double load[1] = {0};
  // getloadavg returns how many samples it filled in, or -1 when it cannot tell, so anything but 1
  // is shown as unknown.
  const std::string load_text = getloadavg(load, 1) == 1 ? bench::Fixed(load[0], 2) : "unknown";
  return std::string(machine.sysname) + " " + machine.release + ", " +
         std::to_string(std::thread::hardware_concurrency()) + " CPUs, load average " + load_text +
         " at the start";
}

// Prints the table; exits 0 when every figure was measured, met or not.
int Finish(const bench::ResultTable& table, const bench::BenchOptions& options, const std::string& machine) {
  std::printf("gpsupload-bench: the engine in-process against %s; %s as a child process\n",
              options.simulator.c_str(), options.cli.c_str());
  std::printf("%s; %s\n\n", machine.c_str(), BuildLine());
  table.Print(stdout);
  // Rows that are information have a verdict of their own and enter neither count.
  const int failed = table.Count(bench::ResultTable::Verdict::Fail);
  const int missing = table.Count(bench::ResultTable::Verdict::NotMeasured);
  if (failed == 0 && missing == 0) {
    std::printf("\nEvery goal met.\n");
  } else {
    std::printf("\n%d goal(s) missed, %d figure(s) not measured: see the FAIL and NOT MEASURED rows.\n",
                failed, missing);
  }
  // A goal missed is information; a figure that could not be measured is not.
  return missing == 0 ? 0 : 1;
}

}  // namespace

// Works in three stages: check the programs and write the images, take the measurements, then add
// the rows and print. Trouble in the first stage returns 2 before anything has been measured;
// after that the status comes from Finish, 0 or 1.
int main(int argc, char** argv) {
  const bench::BenchParse parse = bench::ParseBenchOptions(argc, argv);
  if (parse.exit) return parse.exit_code;
  const bench::BenchOptions& options = parse.options;
  // Checked up front, so a missing program ends the bench at once with a hint on how to supply it,
  // and not after a series of runs that each fail to start.
  if (access(options.simulator.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "gpsupload-bench: no simulator at %s (build gpsupload-sim, or pass --sim PATH)\n",
                 options.simulator.c_str());
    return 2;
  }
  if (access(options.cli.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "gpsupload-bench: no command line at %s (build gpsupload-cli, or pass --cli PATH)\n",
                 options.cli.c_str());
    return 2;
  }

  // Read before the bench does any work of its own, so the load average shows what else the
  // machine was doing and is not raised by the uploads.
  const std::string machine = MachineLine();
  bench::ScratchDirectory scratch;
  const std::string small_image = scratch.File("small.img");
  const std::string large_image = scratch.File("large.img");
  const std::string paced_image = scratch.File("paced.img");
  const std::string short_stalled_image = scratch.File("stalled-short.img");
  const std::string long_stalled_image = scratch.File("stalled-long.img");
  // The directory is tested first: the chain stops at the first failure, so no image is written
  // when the directory could not be made.
  if (!scratch.Ok() || !bench::WriteTestImage(small_image, kSmallImage, 1) ||
      !bench::WriteTestImage(large_image, kLargeImage, 2) ||
      !bench::WriteTestImage(paced_image, kPacedImage, 3) ||
      !bench::WriteTestImage(short_stalled_image, kShortStalledImage, 4) ||
      !bench::WriteTestImage(long_stalled_image, kLongStalledImage, 5)) {
    std::fprintf(stderr, "gpsupload-bench: cannot write the test images to a temporary directory\n");
    return 2;
  }

  const bench::CliPrograms programs{options.cli, options.simulator};
  bench::ResultTable table;
  // Takes the fleet and silent-port figures alone and finishes by the same rules, so the exit
  // status means the same as for a full run.
  if (options.fleet_only) {
    AddFleetFigures(table, programs, paced_image, small_image);
    return Finish(table, options, machine);
  }

  // The small upload first: each peak is taken from the memory in use
  // before its upload, which earlier uploads may have raised.
  Progress("unpaced upload of " + bench::SizeText(kSmallImage));
  const auto small = bench::MeasureUpload({options.simulator, false, small_image});
  Progress("unpaced upload of " + bench::SizeText(kLargeImage));
  const auto large = bench::MeasureUpload({options.simulator, false, large_image});
  // Every paced run is kept here and handed on together, unlike the fleet runs, where
  // AddFleetFigures picks the best before the table sees them.
  std::vector<bench::UploadMeasurement> paced;
  for (int run = 1; run <= kPacedRuns; ++run) {
    Progress("paced upload of " + bench::SizeText(kPacedImage) + ", run " + std::to_string(run) + " of " +
             std::to_string(kPacedRuns) + " (about 20 s)");
    paced.push_back(bench::MeasureUpload({options.simulator, true, paced_image, true}));
  }

  const bench::NetworkPath network =
      bench::MeasureNetworkPath(options.simulator, paced_image, small_image, kPacedRuns, Progress);

  // Repeats one kind of stop options.stop_runs times, with a separate MeasureStop call for each
  // trial, so the table gets a set of latencies and not a single one.
  const auto stop_trials = [&](bench::StopPoint point, const std::string& where) {
    Progress(std::to_string(options.stop_runs) + " Terminates " + where);
    std::vector<bench::StopTrial> trials;
    for (int i = 0; i < options.stop_runs; ++i) {
      trials.push_back(bench::MeasureStop(point, options.simulator, small_image));
    }
    return trials;
  };
  const auto in_read = stop_trials(bench::StopPoint::Read, "in a read");
  const auto in_pause = stop_trials(bench::StopPoint::Pause, "in a pause");
  const auto in_write = stop_trials(bench::StopPoint::Write, "in a write");

  // The first argument is just wording for the labels and the progress lines; the log file's name
  // is what changes the run, and an empty one stands for the default output.
  const auto flood_pair = [&](const std::string& output, const std::string& log_file) {
    bench::CliComparison comparison;
    const auto label = [&](std::chrono::seconds flood) {
      return "erase flood of " + std::to_string(flood.count()) + " s, " + output;
    };
    comparison.short_label = label(kShortFlood);
    comparison.long_label = label(kLongFlood);
    comparison.growth_label =
        "growth for " + std::to_string(kLongFlood / kShortFlood) + " times the flood";
    // The flood's length decides which half of the comparison a result goes into, so the two
    // constants must differ: if they were equal, both results would land in short_run and long_run
    // would stay unset.
    for (const std::chrono::seconds flood : {kShortFlood, kLongFlood}) {
      Progress("gpsupload-cli under an erase flood of " + std::to_string(flood.count()) + " s, " +
               output);
      (flood == kShortFlood ? comparison.short_run : comparison.long_run) =
          bench::MeasureEraseFlood(programs, small_image, flood, log_file);
    }
    return comparison;
  };
  const auto flood_default = flood_pair("default output", "");
  const auto flood_verbose = flood_pair("--verbose --log FILE", scratch.File("flood.log"));

  // The same short and long comparison as for the floods, but what grows is the image, from 4 MiB
  // to 64 MiB, while the bench leaves the output unread.
  bench::CliComparison stalled;
  const auto stalled_label = [](uint64_t size) {
    return "--verbose into an unread pipe, " + bench::SizeText(size) + " unpaced";
  };
  stalled.short_label = stalled_label(kShortStalledImage);
  stalled.long_label = stalled_label(kLongStalledImage);
  stalled.growth_label =
      "growth for " + std::to_string(kLongStalledImage / kShortStalledImage) + " times the size";
  Progress("gpsupload-cli --verbose into an unread pipe, " + bench::SizeText(kShortStalledImage));
  stalled.short_run = bench::MeasureStalledOutput(programs, short_stalled_image);
  Progress("gpsupload-cli --verbose into an unread pipe, " + bench::SizeText(kLongStalledImage));
  stalled.long_run = bench::MeasureStalledOutput(programs, long_stalled_image);

  Progress("Ctrl-C to gpsupload-cli in an erase flood");
  const auto interrupt =
      bench::MeasureInterruptInFlood(programs, small_image, scratch.File("received.img"));

  // The rows are added after these measurements are done, so their order here is free of the order
  // of the runs above. Each section call has to come before the rows that belong under it.
  bench::AddHostCost(table, large);
  bench::AddPacedLine(table, paced);
  bench::AddNetworkPath(table, network);
  bench::AddPeakMemory(table, small, large);
  bench::AddStopSection(table, options.stop_runs);
  bench::AddStopLatency(table, "in a 1.5 s read (silent receiver)", in_read);
  bench::AddStopLatency(table, "in a 1 s pause (receiver never says hello)", in_pause);
  bench::AddStopLatency(table, "in a write (far end not reading)", in_write);
  // Explains the write figures, so it has to follow that call directly, before another section
  // begins.
  table.Note("the far end reads again once the worker has let go, so the end frame can go out");
  bench::AddCliMemorySection(table);
  bench::AddCliPeakGrowth(table, flood_default);
  bench::AddCliPeakGrowth(table, flood_verbose);
  bench::AddCliPeakGrowth(table, stalled);
  bench::AddInterrupt(table, interrupt);
  // Measured last and by far the longest part: six fleet sizes with two runs of about 20 s each
  // come to some 4 minutes, and more on a busy machine.
  AddFleetFigures(table, programs, paced_image, small_image);
  return Finish(table, options, machine);
}
