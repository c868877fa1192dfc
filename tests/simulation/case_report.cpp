/*
 * Turns simulation results into text: the trace of a single run, the summary of a sweep over many
 * cases, and the shell commands that replay a case or a seed. A sweep calls SweepReport::Add once
 * per case and then Text, which gives nothing if no case failed. Each failure gets a line with its
 * parameters, and the first few are repeated with their messages and a replay command. The replay
 * commands name the running executable, so they can be pasted into a shell.
 */
#include "simulation/case_report.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <sstream>
#include <type_traits>
#include <variant>

#include "support/test_link.h"

namespace simulation {

namespace {

// How many failing cases are told in full; the rest by their parameters.
constexpr size_t kToldInFull = 5;

// readlink writes no terminating NUL, so the string is built from the returned length. If the link
// can't be read, a plain program name stands in and the report is still produced.
std::string ThisProgram() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "simulation_tests";
  return std::string(path, static_cast<size_t>(length));
}

// Shows at most `most` bytes, each as two digits and a space, and ends in "..." when bytes were
// left out. The four-char buffer just holds that text and its NUL.
std::string Hex(const Bytes& bytes, size_t most) {
  std::string text;
  char digits[4];
  for (size_t i = 0; i < bytes.size() && i < most; ++i) {
    std::snprintf(digits, sizeof digits, "%02X ", bytes[i]);
    text += digits;
  }
  if (bytes.size() > most) text += "...";
  return text;
}

// Microseconds shown as milliseconds with three decimals, so nothing is rounded away: 1500 becomes
// "1.500".
std::string Ms(Micros time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(time.count()) / 1000.0);
  return text;
}

// The switch has no default, so compilers that check enum switches can point out a result added
// later without a name.
const char* ResultName(LineResult result) {
  switch (result) {
    case LineResult::Done: return "done";
    case LineResult::TimedOut: return "timed out";
    case LineResult::Refused: return "refused";
    case LineResult::Stopped: return "stopped";
    case LineResult::Broken: return "broken";
  }
  return "?";
}

// The visitor is compiled once per event type, and `if constexpr` drops the branches that read
// fields the type lacks. The explicit std::string return type is needed because branches return
// both strings and literals. An event type without a branch still compiles and shows as "?".
std::string EventText(const UploadEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, PortOpenFailed>) return "open failed " + e.port;
        if constexpr (std::is_same_v<T, ReceiverFound>) return "found " + e.port + " " + std::to_string(e.rate);
        if constexpr (std::is_same_v<T, UploadModeEntered>) return "upload mode " + std::to_string(e.mode);
        if constexpr (std::is_same_v<T, TransferStarted>) return "transfer " + std::to_string(e.size);
        if constexpr (std::is_same_v<T, BlockAcknowledged>) return "block " + std::to_string(e.index);
        if constexpr (std::is_same_v<T, BlockReplied>) return "replied " + std::to_string(e.index);
        if constexpr (std::is_same_v<T, EraseStep>) return "erase " + std::to_string(e.step);
        if constexpr (std::is_same_v<T, PortLost>) return std::string(e.stuck ? "stuck " : "lost ") + e.port;
        if constexpr (std::is_same_v<T, UploadEnded>) {
          return "ended " + OutcomeName(e.outcome) +
                 (e.end_frame_sent ? "" : ", end frame not sent");
        }
        return "?";
      },
      event);
}

}  // namespace

// The single quotes make the shell pass the case text as one value, whatever spaces it holds.
std::string ReplayCommand(const RunPlan& plan) {
  return "GPSUPLOAD_SIMULATION_CASE='" + CaseText(plan) + "' " + ThisProgram() + " --gtest_filter=Replay.Case";
}

std::string ReplaySeedCommand(uint64_t seed) {
  return "GPSUPLOAD_SIMULATION_SEED=" + std::to_string(seed) + " " + ThisProgram() + " --gtest_filter=Replay.Seed";
}

std::string RunTrace(const RunRecord& r) {
  std::ostringstream text;
  text << "case: " << CaseText(r.plan) << "\nsteps (ms, caller, step, took / bound, result):\n";
  for (const Step& step : r.steps) {
    text << "  " << Ms(step.begin) << (step.caller == Caller::Worker ? " worker " : " stopper ")
         << StepKindName(step.kind) << " #" << step.index;
    if (step.bytes != 0) text << " (" << step.bytes << ")";
    text << " " << Ms(step.end - step.begin) << " / " << Ms(step.bound) << " " << ResultName(step.result);
    // Marks a step that was under way when the stop came: begun before it and ended after it. With
    // the stop at order 8, a step from 7 to 9 is marked, one from 5 to 6 is not.
    if (r.stop_order && step.begin_order < *r.stop_order && step.end_order > *r.stop_order) text << "  <- stop";
    text << "\n";
  }
  text << "writes (ms, caller, rate, bytes, delivered, lost):\n";
  for (const LineWrite& write : r.writes) {
    text << "  " << Ms(write.at) << (write.caller == Caller::Worker ? " worker " : " stopper ") << write.rate
         << " " << Hex(write.bytes, 12) << " " << write.delivered << " " << write.lost << "\n";
  }
  text << "events:";
  for (const UploadEvent& event : r.events) text << " [" << EventText(event) << "]";
  text << "\nlog:\n";
  for (const std::string& line : r.log) text << "  " << line << "\n";
  // Finished transfers come first, then the one still under way, which is printed even if nothing
  // arrived in it.
  text << "status: " << r.status << "\nreceiver: " << r.receiver_phase << "; ";
  for (const auto& transfer : r.transfers) text << transfer.Summary() << "; ";
  text << "under way: " << r.current.Summary() << "\nline: " << (r.line_gone ? "gone" : "there")
       << (r.line_stuck ? ", taking no bytes" : "") << "; run " << Ms(r.started) << " to " << Ms(r.ended)
       << " ms\n";
  return text.str();
}

// Clean cases are counted too, as they form the total in "x of y cases". Only failing ones keep
// their plan and violations.
void SweepReport::Add(const RunPlan& plan, const std::vector<Violation>& violations, std::optional<uint64_t> seed) {
  ++cases_;
  if (violations.empty()) return;
  failed_.push_back({plan, violations, seed});
  // Each invariant counts once per case, however often the case broke it: two violations of A and
  // one of B add 1 to each. The counts are thus of cases, and can sum to more than the number of
  // failures.
  std::vector<std::string> names;
  for (const Violation& violation : violations) {
    if (std::find(names.begin(), names.end(), violation.invariant) == names.end()) names.push_back(violation.invariant);
  }
  for (const std::string& name : names) ++by_invariant_[name];
}

std::string SweepReport::Text() const {
  if (failed_.empty()) return {};
  std::ostringstream text;
  text << failed_.size() << " of " << cases_ << " cases broke invariants (";
  bool first = true;
  for (const auto& [name, count] : by_invariant_) {
    text << (first ? "" : ", ") << name << ": " << count;
    first = false;
  }
  text << "):\n";
  // Every failing case is listed, with one name per violation, so here a name can repeat within
  // the brackets.
  for (const Failure& failure : failed_) {
    text << "  " << (failure.seed ? "seed " + std::to_string(*failure.seed) + ": " : "") << CaseText(failure.plan)
         << "  [";
    for (size_t i = 0; i < failure.violations.size(); ++i) text << (i == 0 ? "" : ", ") << failure.violations[i].invariant;
    text << "]\n";
  }
  text << "In full, the first " << std::min(kToldInFull, failed_.size()) << ":\n";
  for (size_t i = 0; i < failed_.size() && i < kToldInFull; ++i) {
    const Failure& failure = failed_[i];
    text << "  " << CaseText(failure.plan) << "\n";
    for (const Violation& violation : failure.violations) {
      text << "    " << violation.invariant << ": " << violation.message << "\n";
    }
    // A case drawn from a seed is replayed by that seed, others by their parameters.
    text << "    replay: " << (failure.seed ? ReplaySeedCommand(*failure.seed) : ReplayCommand(failure.plan)) << "\n";
  }
  text << "Any case above replays alone: GPSUPLOAD_SIMULATION_CASE='<case>' " << ThisProgram()
       << " --gtest_filter=Replay.Case\n";
  return text.str();
}

}  // namespace simulation
