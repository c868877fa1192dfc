#include "simulation/invariants.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <sstream>
#include <string_view>

#include "cli/exit_status.h"
#include "simulation/expected_image.h"
#include "simulation/wire_frames.h"
#include "support/test_link.h"

namespace simulation {

namespace {

std::string Ms(Micros span) {
  std::ostringstream text;
  text.precision(1);
  text << std::fixed << static_cast<double>(span.count()) / 1000.0 << " ms";
  return text.str();
}

std::string CallerName(Caller caller) { return caller == Caller::Worker ? "worker" : "stopping thread"; }

std::string StepName(const Step& step) {
  return CallerName(step.caller) + " " + StepKindName(step.kind) + " #" + std::to_string(step.index);
}

// The first byte where two images differ, in words.
std::string Difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  const auto [a, b] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  if (a == got.end() && b == want.end()) return "the same bytes";
  return std::to_string(got.size()) + " bytes, first differing at byte " + std::to_string(a - got.begin());
}

void SuccessMeansImage(const RunRecord& r, std::vector<Violation>& out) {
  if (r.outcome != UploadOutcome::Transmitted) return;
  const std::vector<uint8_t> want = ImageAsSent(r.file);
  const std::string expected = "; it should hold " + std::to_string(want.size()) + " bytes (the file's " +
                               std::to_string(r.file.size()) + " and its trailer as the protocol forms it)";
  // The transfer of this run: the last that ended (by its end frame, or by
  // the line going), or the one still under way.
  const gpsupload::sim::TransferReport& got = r.transfers.empty() ? r.current : r.transfers.back();
  if (got.image != want || got.bad_frames != 0 ||
      (r.plan.form == UploadForm::LegacyPrimary && got.announced_size != r.file.size())) {
    out.push_back({"success-means-image", "ended Transmitted but the receiver holds " + Difference(got.image, want) +
                                              " (" + got.Summary() + ")" + expected});
  }
}

// The line damaged a byte the host sent and the receiver lost the frames'
// boundaries (a bad frame, stray bytes): with no marker to find them again
// it may take the end frame for part of a frame. Nothing the host sends
// can mend that; the protocol has no such marker.
bool ReceiverLostTheFrames(const RunRecord& r) {
  const bool damaged = std::any_of(r.plan.faults.begin(), r.plan.faults.end(),
                                   [](const PlannedFault& f) { return f.kind == FaultKind::CorruptFrame; });
  return damaged && (r.current.bad_frames > 0 || r.current.stray_bytes > 0);
}

void ReceiverLetGo(const RunRecord& r, std::vector<Violation>& out) {
  if (!r.receiver_in_upload_mode || r.line_gone || r.line_stuck || ReceiverLostTheFrames(r)) return;
  size_t end_frames = 0;
  for (const LineWrite& write : r.writes) end_frames += IsEndFrame(write.bytes) ? 1 : 0;
  out.push_back({"receiver-let-go", "the receiver is still in upload mode (" + r.receiver_phase +
                                        ") though its line is there; the host wrote " + std::to_string(end_frames) +
                                        " end frame(s)"});
}

// The end frame that tells the receiver the run is over: the stopping
// thread's after Terminate, the worker's last after Escape.
const LineWrite* RunEndFrame(const RunRecord& r) {
  const Caller caller = r.plan.stop.kind == StopKind::Terminate ? Caller::Stopper : Caller::Worker;
  const LineWrite* last = nullptr;
  for (const LineWrite& write : r.writes) {
    if (write.caller == caller && IsEndFrame(write.bytes)) last = &write;
  }
  return last;
}

void EndFrameReport(const RunRecord& r, std::vector<Violation>& out) {
  for (const UploadEvent& event : r.events) {
    const auto* ended = std::get_if<UploadEnded>(&event);
    if (ended == nullptr || ended->outcome != UploadOutcome::Terminated) continue;
    const LineWrite* frame = RunEndFrame(r);
    const bool got = frame != nullptr && frame->Whole();
    if (ended->end_frame_sent == got) continue;
    // A line that went away while the frame was on its way lost bytes that
    // had left the host: "sent" is all the host can know of them.
    if (ended->end_frame_sent && frame != nullptr && r.line_gone) continue;
    std::string what = "no end frame was written";
    if (frame != nullptr) {
      what = "its end frame reached the far end with " + std::to_string(frame->delivered) + " of 6 bytes" +
             (frame->lost != 0 ? " (" + std::to_string(frame->lost) + " lost)" : "");
    }
    out.push_back({"end-frame-report", std::string("the run ended Terminated, reporting the end frame ") +
                                           (ended->end_frame_sent ? "sent" : "not sent") + ", but " + what});
  }
}

void WithinBounds(const RunRecord& r, std::vector<Violation>& out) {
  Micros allowed{0};
  std::vector<std::string> over;
  size_t overruns = 0;
  for (const Step& step : r.steps) {
    allowed += step.bound;
    const Micros took = step.end - step.begin;
    if (!step.ended || took <= step.bound) continue;
    if (++overruns <= 3) {
      std::string line = StepName(step) + " at " + Ms(step.begin) + " took " + Ms(took) + ", over its bound of " +
                         Ms(step.bound);
      // The stop's end frame is bounded in real time: where its waits run
      // long, a real stop gives up and reports the frame unsent.
      if (step.caller == Caller::Stopper && step.kind != StepKind::Close) {
        line += " (a real stop gives up there and reports its end frame unsent)";
      }
      over.push_back(line);
    }
  }
  const Micros took = r.ended - r.started;
  if (overruns == 0 && took <= allowed) return;
  std::string message = "the run took " + Ms(took) + " against the " + Ms(allowed) + " its steps' bounds allow";
  for (const std::string& line : over) message += "; " + line;
  if (overruns > over.size()) message += "; and " + std::to_string(overruns - over.size()) + " more steps";
  out.push_back({"within-bounds", message});
}

void StopIsPrompt(const RunRecord& r, std::vector<Violation>& out) {
  if (r.stop_order) {
    for (const Step& step : r.steps) {
      if (step.caller == Caller::Worker && step.begin_order > *r.stop_order) {
        out.push_back({"stop-is-prompt", "the worker began " + StepName(step) + " after the stop was requested"});
        return;
      }
    }
    for (const LineWrite& write : r.writes) {
      if (write.caller == Caller::Stopper && !IsEndFrame(write.bytes)) {
        out.push_back({"stop-is-prompt", "the stopping thread wrote " + std::to_string(write.bytes.size()) +
                                             " bytes that are not the end frame"});
        return;
      }
    }
  }
  if (r.writes_before_escape) {
    // Escape is looked at before each full block's frame: a press is met by
    // the next full block's look, so at most the full block whose look had
    // passed goes out after it. The final block has no look before it: a
    // press after the last full block's look lets the upload end by itself.
    size_t full_blocks = 0;
    for (size_t i = *r.writes_before_escape; i < r.writes.size(); ++i) {
      if (IsEndFrame(r.writes[i].bytes)) break;
      if (IsFullBlockFrame(r.writes[i].bytes)) ++full_blocks;
    }
    if (full_blocks > 1) {
      out.push_back({"stop-is-prompt", "after Escape, " + std::to_string(full_blocks) +
                                           " full blocks went out before the end frame (at most the one under way may)"});
    }
  }
}

// What the last status line says of how a run ended, and the exit statuses
// that say the same.
struct StatusMeaning {
  std::string_view starts;
  std::vector<int> exit_statuses;
};

void OutcomeAgrees(const RunRecord& r, std::vector<Violation>& out) {
  std::vector<UploadOutcome> ended;
  for (const UploadEvent& event : r.events) {
    if (const auto* e = std::get_if<UploadEnded>(&event)) ended.push_back(e->outcome);
  }
  if (ended.size() != 1) {
    out.push_back({"outcome-agrees", std::to_string(ended.size()) + " UploadEnded events, where one belongs"});
    return;
  }
  if (ended.front() != r.outcome) {
    out.push_back({"outcome-agrees", "UploadEnded says " + OutcomeName(ended.front()) +
                                         " but the upload's last outcome is " + OutcomeName(r.outcome)});
  }
  using namespace exit_status;
  const std::vector<StatusMeaning> meanings = {
      // Every frame went out (confirmed or not): the exit status tells which.
      {"Transmitted:", {kTransmitted, kNoFinalReply}},
      {"Transfer teminated by user", {kTerminated}},
      {"Cannot establish connection with GPS", {kNoReceiver}},
      {"Can not set map transfer mode", {kNoUploadMode}},
      {"Cannot open port ", {kNoUploadMode}},
      {"Error was detected, terminated", {kErrorReply}},
      {"Erasing did not end within", {kErrorReply}},
      {"Cannot open file", {kFileError}},
      {"Cannot read file", {kFileError}},
      {"Image file changed", {kFileError}},
  };
  const int exit_code = ExitStatusFor(r.outcome);
  const auto meaning = std::find_if(meanings.begin(), meanings.end(),
                                    [&](const StatusMeaning& m) { return r.status.starts_with(m.starts); });
  if (meaning == meanings.end()) {
    out.push_back({"outcome-agrees", "the last status line \"" + r.status + "\" does not say how the run ended (" +
                                         OutcomeName(r.outcome) + ", exit status " + std::to_string(exit_code) + ")"});
    return;
  }
  if (std::find(meaning->exit_statuses.begin(), meaning->exit_statuses.end(), exit_code) ==
      meaning->exit_statuses.end()) {
    out.push_back({"outcome-agrees", "the last status line \"" + r.status + "\" disagrees with " +
                                         OutcomeName(r.outcome) + " (exit status " + std::to_string(exit_code) + ")"});
    return;
  }
  if (meaning->starts == "Transmitted:") {
    const std::string sent = "Transmitted:" + std::to_string(ImageAsSent(r.file).size()) + " bytes";
    if (r.status != sent) {
      out.push_back({"outcome-agrees", "the last status line \"" + r.status + "\" where the image sent makes \"" +
                                           sent + "\""});
    }
  }
}

void Harness(const RunRecord& r, std::vector<Violation>& out) {
  for (const std::string& problem : r.problems) out.push_back({"harness", problem});
}

}  // namespace

std::vector<Violation> CheckInvariants(const RunRecord& record) {
  std::vector<Violation> violations;
  SuccessMeansImage(record, violations);
  ReceiverLetGo(record, violations);
  EndFrameReport(record, violations);
  WithinBounds(record, violations);
  StopIsPrompt(record, violations);
  OutcomeAgrees(record, violations);
  Harness(record, violations);
  return violations;
}

}  // namespace simulation
