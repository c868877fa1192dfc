/*
 * Formats finished measurements as rows, verdicts and notes of a ResultTable; nothing is measured
 * here. A function that opens a section puts its own rows under it, while AddWritesPerFrame,
 * AddStopLatency and AddCliPeakGrowth add to whatever section is open, so their caller has to open
 * the right one first. Figures with a goal are judged against the constants below, the others are
 * marked as information. A failed measurement still gets its row, through NotMeasured, with the
 * reason as a note.
 */
#include "bench_report.h"

#include "sample_stats.h"

namespace bench {

namespace {

using Verdict = ResultTable::Verdict;

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

// The goals.
constexpr double kMinPacedShare = 0.99;  // of the stop-and-wait limit
constexpr double kMaxCpuShare = 0.01;    // of the wall time of a paced transfer
// From the small image to the large one: allows a few pages of noise, and
// is less than one 4-byte value kept per frame would add.
constexpr double kMaxPeakGrowthKiB = 64;
constexpr double kMaxStopMilliseconds = 10;  // a few milliseconds, never a time-out
// From a short run of the command line to a long one of the same kind: its
// output queue, full, holds 1000 lines of about 40 bytes, some 100 KiB with
// their bookkeeping, so even a queue empty in the short run and full in the
// long one stays below this; what grows with the run's length does not.
constexpr double kMaxCliPeakGrowthKiB = 128;

const std::string kInformation = "(information)";

// Keeps the figure and its goal in the table with "-" as the value, so a failed run shows up as a
// gap with a reason rather than as a missing line.
void NotMeasured(ResultTable& table, const std::string& figure, const std::string& goal,
                 const std::string& why) {
  table.Row(figure, "-", goal, Verdict::NotMeasured);
  table.Note(why);
}

// Takes KiB, not bytes: 1536 gives "1.5 MiB".
std::string MiBText(uint64_t kib) { return Fixed(static_cast<double>(kib) / 1024, 1) + " MiB"; }

}  // namespace

// Whole units, rounded down: 65536 gives "64 KiB" and 16777216 gives "16 MiB". The switch to MiB
// comes at exactly 1048576 bytes.
std::string SizeText(uint64_t bytes) {
  return bytes >= kMiB ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes / kKiB) + " KiB";
}

// Spreads the CPU and wall time of the whole transfer over its frames: 0.05 s of CPU over 1000
// frames is 50 us each. The run has to be unpaced, or the wall time would mostly show the line's
// speed.
void AddHostCost(ResultTable& table, const UploadMeasurement& unpaced) {
  table.Section("Host cost per data frame, receiver answering at once (" + SizeText(unpaced.image_size) +
                ", " + std::to_string(unpaced.frames) + " frames, unpaced)");
  if (!unpaced.Ok()) {
    NotMeasured(table, "CPU time per frame", kInformation, unpaced.failure);
    return;
  }
  const double frames = static_cast<double>(unpaced.frames);
  const double cpu_us = unpaced.transfer_cpu_seconds * 1e6 / frames;
  const double wall_us = unpaced.transfer_seconds * 1e6 / frames;
  // The time one block occupies the line, in microseconds, as the yardstick for the CPU cost; the
  // row below divides it by 1000 to show milliseconds.
  const double block_line_us = kBlockLineBytes / kUploadLineBytesPerSecond * 1e6;
  table.Row("CPU time per frame (this process)", Fixed(cpu_us, 1) + " us", kInformation, Verdict::Info);
  table.Row("wall time per frame (both ends)", Fixed(wall_us, 1) + " us", kInformation, Verdict::Info);
  table.Row("CPU per frame / a block's line time (" + Fixed(block_line_us / 1000, 1) + " ms)",
            Fixed(100 * cpu_us / block_line_us, 3) + " %", kInformation, Verdict::Info);
  table.Note("receiver: " + unpaced.receiver_summary);
}

// Doesn't test Ok(): the caller passes a run that succeeded, was watched and has at least one
// frame, since the frame count is the divisor.
void AddWritesPerFrame(ResultTable& table, const UploadMeasurement& watched) {
  table.Row("write calls to the serial device per data frame",
            Fixed(static_cast<double>(watched.transfer_writes) / static_cast<double>(watched.frames), 1),
            kInformation, Verdict::Info);
  table.Note(std::to_string(watched.transfer_writes) + " writes for " + std::to_string(watched.frames) +
             " data frames, from the first to the final reply (the end frame comes after)");
}

void AddPacedLine(ResultTable& table, const std::vector<UploadMeasurement>& runs) {
  const std::string share_goal = ">= " + Fixed(kMinPacedShare, 2);
  const std::string cpu_goal = "< " + Fixed(kMaxCpuShare * 100, 0) + " %";
  // Other work on the machine can only slow a run down, so the fastest run
  // tells most about the program.
  const UploadMeasurement* best = nullptr;
  // Holds the reason of the last failed run; it is shown as the figures' reason when no run
  // succeeded.
  std::string failure;
  for (const UploadMeasurement& run : runs) {
    if (!run.Ok()) {
      // A failed run never becomes `best`, and of two equally fast runs the earlier one stays.
      failure = run.failure;
    } else if (best == nullptr || run.transfer_seconds < best->transfer_seconds) {
      best = &run;
    }
  }
  if (best == nullptr) {
    table.Section("Paced line at 115200 baud");
    // Both figures get a row even here, so the table has the same goals whether or not a run
    // succeeded.
    NotMeasured(table, "achieved rate / stop-and-wait limit", share_goal, failure);
    NotMeasured(table, "host CPU time / wall time", cpu_goal, failure);
    return;
  }
  const UploadMeasurement& paced = *best;
  table.Section("Paced line at 115200 baud (" + SizeText(paced.image_size) + ", " +
                std::to_string(paced.frames) + " frames, first data frame to the final reply), the " +
                "faster of " + std::to_string(runs.size()) + " runs");
  // Both rates divide the same image bytes, once by the measured time and once by the line's own
  // time, so their ratio is line time over transfer time: 7.92 s of line time in an 8 s transfer
  // is 0.99.
  const double achieved = static_cast<double>(paced.bytes_sent) / paced.transfer_seconds;
  const double limit = static_cast<double>(paced.bytes_sent) / paced.LineSeconds();
  // The verdict uses the unrounded share, and a share of exactly the goal passes; the CPU share
  // further down has to stay strictly below its own.
  table.Row("achieved rate / stop-and-wait limit", Fixed(paced.LineShare(), 4), share_goal,
            ResultTable::Judge(paced.LineShare() >= kMinPacedShare));
  table.Note("receiver: " + paced.receiver_summary);
  table.Note(Fixed(achieved, 0) + " of " + Fixed(limit, 0) + " image bytes/s; " +
             Fixed(paced.transfer_seconds, 3) + " s against " + Fixed(paced.LineSeconds(), 3) +
             " s of line time for " + std::to_string(paced.LineBytes()) + " bytes");
  table.Row("host CPU time / wall time", Fixed(paced.CpuShare() * 100, 3) + " %", cpu_goal,
            ResultTable::Judge(paced.CpuShare() < kMaxCpuShare));
  table.Note(Fixed(paced.transfer_cpu_seconds * 1000, 1) + " ms of CPU in " +
             Fixed(paced.transfer_seconds, 3) + " s; " +
             Fixed(static_cast<double>(paced.transfer_waits) / static_cast<double>(paced.frames), 1) +
             " blocking waits per frame");
  // The turns are recorded just for a watched port; without them this row and the count of write
  // calls are left out, not shown as zero.
  if (!paced.host_turn_microseconds.empty()) {
    double turns_total_us = 0;
    for (double turn : paced.host_turn_microseconds) turns_total_us += turn;
    // Microseconds are summed for the share and summarized for the note. In the row, 1e6 turns the
    // sum into seconds and 100 into percent: 20000 us of turns in a 2 s transfer is 1 %.
    const SampleStats turns = Summarize(paced.host_turn_microseconds);
    table.Row("host's turns (reply to next write) / wall time",
              Fixed(100 * turns_total_us / 1e6 / paced.transfer_seconds, 3) + " %", kInformation,
              Verdict::Info);
    table.Note(std::to_string(turns.count) + " turns, min / median / max " + Fixed(turns.min, 0) +
               " / " + Fixed(turns.median, 0) + " / " + Fixed(turns.max, 0) + " us");
    AddWritesPerFrame(table, paced);
  }
  for (const UploadMeasurement& run : runs) {
    // Compares addresses, not values, so a second run with identical figures still gets its note.
    // `best` points into `runs`, which therefore has to stay unchanged throughout.
    if (&run == best) continue;
    table.Note(run.Ok() ? "the other run: " + Fixed(run.LineShare(), 4) + " of the limit, " +
                              Fixed(run.CpuShare() * 100, 3) + " % CPU"
                        : "the other run failed: " + run.failure);
  }
}

// `large` has to have the bigger image and more frames than `small`: the sizes and counts are
// subtracted as unsigned numbers, and the differences become divisors.
void AddPeakMemory(ResultTable& table, const UploadMeasurement& small, const UploadMeasurement& large) {
  table.Section("Peak memory (VmHWM) of this process over one unpaced upload");
  const std::string goal = "growth < " + Fixed(kMaxPeakGrowthKiB, 0) + " KiB";
  if (!small.Ok() || !large.Ok()) {
    // If the small run is fine, the failure must be the large one's; if both failed, the small
    // one's reason is shown.
    NotMeasured(table, "growth", goal, small.Ok() ? large.failure : small.failure);
    return;
  }
  table.Row("peak over a " + SizeText(small.image_size) + " upload", MiBText(small.peak_resident_kib),
            kInformation, Verdict::Info);
  table.Row("peak over a " + SizeText(large.image_size) + " upload", MiBText(large.peak_resident_kib),
            kInformation, Verdict::Info);
  // Converted to double before subtracting, because the peak can also come out lower: 5000 - 5008
  // is -8 here but would wrap around as uint64_t.
  const double growth = static_cast<double>(large.peak_resident_kib) -
                        static_cast<double>(small.peak_resident_kib);
  table.Row("growth for " + std::to_string(large.image_size / small.image_size) + " times the size",
            std::string(growth >= 0 ? "+" : "") + Fixed(growth, 0) + " KiB", goal,
            ResultTable::Judge(growth < kMaxPeakGrowthKiB));
  // From 64 KiB to 16 MiB is 15.9375 MiB more, so a growth of 32 KiB reads as 2.0 KiB per MiB. Per
  // frame the growth is turned into bytes first, which shows whether something is kept for each
  // frame.
  const double extra_mib = static_cast<double>(large.image_size - small.image_size) / kMiB;
  const double extra_frames = static_cast<double>(large.frames - small.frames);
  table.Note(Fixed(growth / extra_mib, 1) + " KiB per MiB of image, " +
             Fixed(growth * 1024 / extra_frames, 1) + " bytes per frame");
  if (!small.peak_was_reset || !large.peak_was_reset) {
    table.Note("the peak could not be reset between uploads: both are peaks since the start");
  }
}

// `runs` goes into the heading alone; each AddStopLatency row counts its own trials.
void AddStopSection(ResultTable& table, int runs) {
  table.Section("Stop latency: StopUpload called to returned, " + std::to_string(runs) +
                " runs each, min / median / max");
}

// Judges the slowest valid trial, not the median, so a single slow stop misses the goal.
void AddStopLatency(ResultTable& table, const std::string& label, const std::vector<StopTrial>& trials) {
  const std::string goal = "max < " + Fixed(kMaxStopMilliseconds, 0) + " ms";
  std::vector<double> times;
  std::string problem;
  for (const StopTrial& trial : trials) {
    if (trial.Ok()) {
      times.push_back(trial.milliseconds);
    } else if (problem.empty()) {
      // Keeps the first problem as the example for the note; later ones show just in the number
      // left out.
      problem = trial.problem;
    }
  }
  if (times.empty()) {
    NotMeasured(table, label, goal, problem);
    return;
  }
  const SampleStats stats = Summarize(times);
  table.Row(label,
            Fixed(stats.min, 2) + " / " + Fixed(stats.median, 2) + " / " + Fixed(stats.max, 2) + " ms",
            goal, ResultTable::Judge(stats.max < kMaxStopMilliseconds));
  // With 5 trials of which 2 failed, the row covers 3 and the note says "2 of 5 runs left out".
  // The verdict stands on the valid ones.
  if (!problem.empty()) {
    table.Note(std::to_string(trials.size() - times.size()) + " of " + std::to_string(trials.size()) +
               " runs left out: " + problem);
  }
}

void AddCliMemorySection(ResultTable& table) {
  table.Section("Peak memory (VmHWM) of the gpsupload-cli process, a child of the bench, short run / long run");
}

// Same scheme as AddPeakMemory, but the peaks belong to a child process and the labels come from
// the caller, so one function serves each kind of run.
void AddCliPeakGrowth(ResultTable& table, const CliComparison& comparison) {
  const std::string goal = "growth < " + Fixed(kMaxCliPeakGrowthKiB, 0) + " KiB";
  const CliRun& small = comparison.short_run;
  const CliRun& large = comparison.long_run;
  if (!small.Ok() || !large.Ok()) {
    NotMeasured(table, comparison.growth_label, goal, small.Ok() ? large.failure : small.failure);
    return;
  }
  table.Row(comparison.short_label, MiBText(small.peak_kib), kInformation, Verdict::Info);
  table.Row(comparison.long_label, MiBText(large.peak_kib), kInformation, Verdict::Info);
  const double growth = static_cast<double>(large.peak_kib) - static_cast<double>(small.peak_kib);
  table.Row(comparison.growth_label, std::string(growth >= 0 ? "+" : "") + Fixed(growth, 0) + " KiB",
            goal, ResultTable::Judge(growth < kMaxCliPeakGrowthKiB));
  std::string note = "its CPU " + Fixed(small.cpu_seconds, 2) + " s in " + Fixed(small.seconds, 1) +
                     " s / " + Fixed(large.cpu_seconds, 2) + " s in " + Fixed(large.seconds, 1) + " s";
  // The byte counts are filled in by the runs with an unread pipe; floods discard their output and
  // leave both at 0, which drops this part of the note.
  if (small.output_bytes != 0 || large.output_bytes != 0) {
    note += "; its output once read: " + Fixed(static_cast<double>(small.output_bytes) / 1024, 1) +
            " / " + Fixed(static_cast<double>(large.output_bytes) / 1024, 1) + " KiB";
  }
  table.Note(note);
}

// Has no goal: the time to exit is information, and the note tells how the run ended. A nonzero
// exit status is shown here, not treated as a failure.
void AddInterrupt(ResultTable& table, const InterruptTrial& trial) {
  table.Section("Ctrl-C (SIGINT) to gpsupload-cli in the middle of an erase flood");
  const std::string label = "SIGINT to exit";
  if (!trial.Ok()) {
    NotMeasured(table, label, kInformation, trial.failure);
    return;
  }
  table.Row(label, Fixed(trial.milliseconds, 1) + " ms", kInformation, Verdict::Info);
  table.Note("exit " + std::to_string(trial.exit_code) + "; " +
             (trial.end_frame ? "the receiver got the end frame, after " +
                                    std::to_string(trial.received_bytes) + " bytes of data frames"
                              : std::string("the receiver got NO end frame")) +
             "; the cli read " + Fixed(trial.read_rate, 0) + " bytes/s in the second before");
}

}  // namespace bench
