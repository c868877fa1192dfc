/*
 * Turns the results of fleet runs and port searches into table rows, each with a goal and a
 * verdict or marked as information. A run that failed gets a row saying it was not measured, with
 * its failure as the note, and no figures. Both functions also compare runs with each other:
 * AddFleet takes the one-receiver run as the base for memory growth, and AddSilentPortSearch works
 * out the goal for every port at once from its two other runs.
 */
#include "fleet_report.h"

#include <algorithm>

#include "bench_report.h"

namespace bench {

namespace {

constexpr double kMinPacedShare = 0.99;         // each upload's, as for one alone
constexpr double kMaxCpuSharePerReceiver = 0.003;  // of one core, per receiver
// What each receiver beyond the first may add to the command line's peak:
// a service bench with hubs runs dozens at once.
constexpr double kMaxKibPerExtraReceiver = 64;
const char kInformation[] = "(information)";

void NotMeasured(ResultTable& table, const std::string& figure, const std::string& goal,
                 const std::string& failure) {
  table.Row(figure, "-", goal, ResultTable::Verdict::NotMeasured);
  table.Note(failure);
}

std::string Receivers(int count) { return std::to_string(count) + (count == 1 ? " receiver" : " receivers"); }

}  // namespace

void AddFleet(ResultTable& table, const std::vector<FleetRun>& runs) {
  const std::string share_goal = ">= " + Fixed(kMinPacedShare, 2);
  // The limit is a share of one core while the row shows percent: 0.003 * 100 is printed as "< 0.3
  // %".
  const std::string cpu_goal = "< " + Fixed(kMaxCpuSharePerReceiver * 100, 1) + " %";
  const std::string memory_goal = "< " + Fixed(kMaxKibPerExtraReceiver, 0) + " KiB";
  // The heading takes its size from the first run, so the runs of one table should share one image
  // size.
  uint64_t image_size = runs.empty() ? 0 : runs.front().image_size;
  table.Section("Several paced receivers at once through gpsupload-cli --port ... --json (" + SizeText(image_size) +
                " each, 115200 baud)");
  // Looked up in a pass of its own, so the base is known whatever the order of the runs. It stays
  // null when no one-receiver run succeeded, and the rows for memory per extra receiver are then
  // left out.
  const FleetRun* single = nullptr;
  for (const FleetRun& run : runs) {
    if (run.Ok() && run.receivers == 1) single = &run;
  }
  for (const FleetRun& run : runs) {
    const std::string who = Receivers(run.receivers);
    if (!run.Ok()) {
      NotMeasured(table, who + ": lowest share of a line's limit", share_goal, run.failure);
      continue;
    }
    // Both iterators are read below, so the list must not be empty. MeasureFleet sets a failure
    // for each device it has no share for, which keeps such a run from getting this far.
    const auto [lowest, highest] = std::minmax_element(run.line_shares.begin(), run.line_shares.end());
    table.Row(who + ": lowest share of a line's limit", Fixed(*lowest, 4), share_goal,
              ResultTable::Judge(*lowest >= kMinPacedShare));
    table.Note("highest " + Fixed(*highest, 4) + "; " + Fixed(run.seconds, 1) + " s start to exit; the better of " +
               std::to_string(run.runs) + " runs; every image verified, every state in the JSON lines");
    if (run.lines_left_out > 0) {
      table.Note(std::to_string(run.lines_left_out) + " progress lines left out: the bench read slower than the line");
    }
    // For example, 0.48 s of CPU over a 20 s run with 16 receivers is 0.48 / 20 / 16 = 0.0015,
    // shown as 0.150 % and within the goal; the note then gives 2.40 % for all of them together.
    const double cpu_per_receiver = run.cpu_seconds / run.seconds / run.receivers;
    table.Row(who + ": cli CPU / wall time, per receiver", Fixed(cpu_per_receiver * 100, 3) + " %", cpu_goal,
              ResultTable::Judge(cpu_per_receiver < kMaxCpuSharePerReceiver));
    table.Note("its CPU " + Fixed(run.cpu_seconds, 2) + " s in all, " + Fixed(run.cpu_seconds / run.seconds * 100, 2) +
               " % of one core");
    table.Row(who + ": cli peak memory (VmHWM)", Fixed(static_cast<double>(run.peak_kib) / 1024, 1) + " MiB",
              kInformation, ResultTable::Verdict::Info);
    if (single != nullptr && run.receivers > 1) {
      // Converted before the subtraction because the peaks are unsigned: a fleet that peaked below
      // the single run would wrap to a huge number, where this gives a negative one that meets the
      // goal. With 9000 KiB for 4 receivers and 8904 KiB for one, the result is 96 / 3 = 32 KiB
      // each.
      const double per_receiver = (static_cast<double>(run.peak_kib) - static_cast<double>(single->peak_kib)) /
                                  (run.receivers - 1);
      table.Row(who + ": cli peak memory per receiver beyond the first", Fixed(per_receiver, 0) + " KiB",
                memory_goal, ResultTable::Judge(per_receiver < kMaxKibPerExtraReceiver));
    }
  }
}

void AddSilentPortSearch(ResultTable& table, int silent, const SearchRun& alone, const SearchRun& automatic,
                         const SearchRun& all) {
  table.Section("Start to receiver_found, the receiver's port after " + std::to_string(silent) +
                " silent ones (one rate tried on each)");
  for (const auto& [label, run] : {std::pair<const char*, const SearchRun*>{"the receiver's port alone", &alone},
                                   {"--port auto (one port after the other)", &automatic}}) {
    if (run->Ok()) {
      table.Row(label, Fixed(run->seconds, 2) + " s", kInformation, ResultTable::Verdict::Info);
      table.Note("start to exit, every search over and the upload done: " + Fixed(run->exit_seconds, 2) + " s");
    } else {
      NotMeasured(table, label, kInformation, run->failure);
    }
  }
  // The goal of this row is built from the other two runs, so a failure of any of the three leaves
  // nothing to judge. The note gives this run's own failure first, if it has one.
  if (!alone.Ok() || !automatic.Ok() || !all.Ok()) {
    NotMeasured(table, "--port all (every port at once)", "<= alone + one silent port",
                all.Ok() ? "the runs to compare with were not measured" : all.failure);
    return;
  }
  // The count of silent ports must be above zero. With 2 s alone, 8 s for auto and 4 silent ports,
  // one silent port costs (8 - 2) / 4 = 1.5 s, and the goal becomes 3.5 s.
  const double one_silent = (automatic.seconds - alone.seconds) / silent;
  table.Row("--port all (every port at once)", Fixed(all.seconds, 2) + " s",
            "<= " + Fixed(alone.seconds + one_silent, 2) + " s",
            ResultTable::Judge(all.seconds <= alone.seconds + one_silent));
  table.Note("start to exit, every search over and the upload done: " + Fixed(all.exit_seconds, 2) + " s");
  table.Note("one silent port's search: (auto - alone) / " + std::to_string(silent) + " = " + Fixed(one_silent, 2) +
             " s; the goal is the port alone plus that");
}

}  // namespace bench
