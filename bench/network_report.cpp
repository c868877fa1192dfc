/*
 * Runs uploads through ser2net and turns their measurements into table rows. MeasureNetworkPath
 * does the slow work and keeps the reason for a failure inside each measurement; AddNetworkPath
 * only reads the result, so a run that failed still leaves a line in the table instead of ending
 * the report. The paced runs are judged against goals, while the unpaced upload is given for
 * information.
 */
#include "network_report.h"

#include "bench_report.h"
#include "sample_stats.h"
#include "support/ser2net_server.h"

namespace bench {

namespace {

using Verdict = ResultTable::Verdict;

// The goals of the local terminal's paced line hold over the network too.
constexpr double kMinPacedShare = 0.99;
// A fraction, shown as a percentage: 0.01 * 100 prints as "< 1 %". The comparison is strict, so a
// share of exactly 0.01 fails.
constexpr double kMaxCpuShare = 0.01;
const std::string kInformation = "(information)";

// The row must come before the note, because notes are printed in call order and explain the row
// above them.
void NotMeasured(ResultTable& table, const std::string& figure, const std::string& goal,
                 const std::string& why) {
  table.Row(figure, "-", goal, Verdict::NotMeasured);
  table.Note(why);
}

}  // namespace

NetworkPath MeasureNetworkPath(const std::string& simulator, const std::string& paced_image,
                               const std::string& unpaced_image, int runs,
                               const std::function<void(const std::string&)>& progress) {
  NetworkPath path;
  const std::string ser2net = test_support::FindSer2net();
  // The same failed measurement stands in for both kinds of upload. The entry in `paced` matters:
  // AddNetworkPath takes its failure text from that list, and an empty one would leave the reason
  // blank.
  if (ser2net.empty()) {
    UploadMeasurement missing;
    missing.failure = "ser2net is not installed (make deps installs it)";
    path.paced.push_back(missing);
    path.unpaced = missing;
    return path;
  }
  for (int run = 1; run <= runs; ++run) {
    progress("paced upload through ser2net, run " + std::to_string(run) + " of " + std::to_string(runs) +
             " (about 20 s)");
    path.paced.push_back(MeasureUpload({simulator, true, paced_image, true, ser2net}));
  }
  progress("unpaced upload through ser2net");
  path.unpaced = MeasureUpload({simulator, false, unpaced_image, false, ser2net});
  return path;
}

void AddNetworkPath(ResultTable& table, const NetworkPath& path) {
  const std::string share_goal = ">= " + Fixed(kMinPacedShare, 2);
  const std::string cpu_goal = "< " + Fixed(kMaxCpuShare * 100, 0) + " %";
  const UploadMeasurement* best = nullptr;
  std::string failure;
  // Picks the successful run with the shortest transfer. With 20.1 s, a failure and 19.8 s, `best`
  // ends at the third run. `failure` holds the text of the last failed run and is used only when
  // no run succeeded.
  for (const UploadMeasurement& run : path.paced) {
    if (!run.Ok()) {
      failure = run.failure;
    } else if (best == nullptr || run.transfer_seconds < best->transfer_seconds) {
      best = &run;
    }
  }
  if (best == nullptr) {
    table.Section("Through ser2net on 127.0.0.1 (rfc2217://), paced line at 115200 baud");
    NotMeasured(table, "achieved rate / stop-and-wait limit", share_goal, failure);
  } else {
    const UploadMeasurement& paced = *best;
    table.Section("Through ser2net on 127.0.0.1 (rfc2217://), paced line at 115200 baud (" +
                  SizeText(paced.image_size) + ", " + std::to_string(paced.frames) +
                  " frames), the faster of " + std::to_string(path.paced.size()) + " runs");
    // The verdict uses the unrounded share, so 0.98996 is printed as 0.9900 and still fails the
    // goal of 0.99.
    table.Row("achieved rate / stop-and-wait limit", Fixed(paced.LineShare(), 4), share_goal,
              ResultTable::Judge(paced.LineShare() >= kMinPacedShare));
    table.Note("receiver: " + paced.receiver_summary);
    table.Note(Fixed(paced.transfer_seconds, 3) + " s against " + Fixed(paced.LineSeconds(), 3) +
               " s of line time for " + std::to_string(paced.LineBytes()) + " bytes");
    table.Row("host CPU time / wall time", Fixed(paced.CpuShare() * 100, 3) + " %", cpu_goal,
              ResultTable::Judge(paced.CpuShare() < kMaxCpuShare));
    // Summarize gives zeros for an empty sample, which would look like measured turns of 0 us.
    if (!paced.host_turn_microseconds.empty()) {
      const SampleStats turns = Summarize(paced.host_turn_microseconds);
      table.Row("host's turn per frame (reply to next write), median", Fixed(turns.median, 0) + " us",
                kInformation, Verdict::Info);
      table.Note(std::to_string(turns.count) + " turns, min / median / max " + Fixed(turns.min, 0) +
                 " / " + Fixed(turns.median, 0) + " / " + Fixed(turns.max, 0) + " us");
      AddWritesPerFrame(table, paced);
    }
    for (const UploadMeasurement& run : path.paced) {
      // Compared by address, since `best` points into this same vector; a run with an equal time
      // still gets its note. This is why `path` must not be copied or changed in between.
      if (&run == best) continue;
      table.Note(run.Ok() ? "the other run: " + Fixed(run.LineShare(), 4) + " of the limit"
                          : "the other run failed: " + run.failure);
    }
  }

  const UploadMeasurement& unpaced = path.unpaced;
  // Ends here, as a failed upload has no times to divide among its frames.
  if (!unpaced.Ok()) {
    table.Section("Through ser2net, receiver answering at once (unpaced)");
    NotMeasured(table, "wall time per frame", kInformation, unpaced.failure);
    return;
  }
  table.Section("Through ser2net, receiver answering at once (" + SizeText(unpaced.image_size) + ", " +
                std::to_string(unpaced.frames) + " frames, unpaced)");
  // Converted so that the divisions below keep their fractions: 2 s over 4000 frames is 2 * 1e6 /
  // 4000 = 500.0 us.
  const double frames = static_cast<double>(unpaced.frames);
  table.Row("wall time per frame (both ends and ser2net)",
            Fixed(unpaced.transfer_seconds * 1e6 / frames, 1) + " us", kInformation, Verdict::Info);
  table.Row("CPU time per frame (this process)", Fixed(unpaced.transfer_cpu_seconds * 1e6 / frames, 1) + " us",
            kInformation, Verdict::Info);
  table.Note("receiver: " + unpaced.receiver_summary);
}

}  // namespace bench
