/*
 * Tests the invariant checker itself. Two simulated uploads, one whole and one stopped, must first
 * pass with nothing broken; copies of their records are then altered in one respect each, and the
 * checker must name the invariant that covers it. The alterations are made to the record after the
 * run, so no upload has to misbehave to produce them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "simulation/invariants.h"
#include "simulation/simulation_run.h"
#include "simulation/wire_frames.h"

namespace simulation {
namespace {

// Names come in the order CheckInvariants runs its checks, and one may appear twice, as a check
// can report more than one violation.
std::vector<std::string> Broken(const RunRecord& record) {
  std::vector<std::string> names;
  for (const Violation& violation : CheckInvariants(record)) names.push_back(violation.invariant);
  return names;
}

// A whole standard upload on a line at its rate, and the same stopped by
// Terminate after its tenth read, as the runs below are planted in.
const RunRecord& Transmitted() {
  // The upload runs once, on the first call; later callers share the record, so a test that alters
  // it must work on a copy.
  static const RunRecord record = RunUpload(RunPlan{});
  return record;
}
const RunRecord& Terminated() {
  static const RunRecord record = [] {
    RunPlan plan;
    plan.stop = {StopKind::Terminate, {StepKind::Read, 10, Moment::After}, false};
    return RunUpload(plan);
  }();
  return record;
}

TEST(Invariants, HoldForAWholeUploadAndAStoppedOne) {
  ASSERT_EQ(Transmitted().outcome, UploadOutcome::Transmitted);
  EXPECT_TRUE(Broken(Transmitted()).empty());
  ASSERT_EQ(Terminated().outcome, UploadOutcome::Terminated);
  // The stop's place in the order of steps must be recorded: without it the checks on what follows
  // a Terminate are skipped, and the planted late step below would have nothing to count from.
  ASSERT_TRUE(Terminated().stop_order.has_value());
  EXPECT_TRUE(Broken(Terminated()).empty());
}

// Each invariant catches the fault it is there for, planted in a run that
// kept them all.
TEST(Invariants, EachCatchesItsFault) {
  struct Case {
    // A function rather than a record, so that a base is simulated only when a case first asks for
    // it.
    const char* fault;
    const RunRecord& (*base)();
    std::function<void(RunRecord&)> plant;
    const char* invariant;
  };
  // Each plant leaves the rest of the record as it was, so the contradiction is what gets caught:
  // a changed outcome, for instance, no longer matches the UploadEnded event still in the list.
  const Case cases[] = {
      {"Transmitted, with a byte of the image wrong at the receiver", Transmitted,
       [](RunRecord& r) { r.transfers.back().image[100] ^= 0x01; }, "success-means-image"},
      {"Transmitted, with the final frame missing at the receiver", Transmitted,
       [](RunRecord& r) { r.transfers.back().image.resize(2048); }, "success-means-image"},
      {"the receiver left in upload mode on a line that is there", Transmitted,
       [](RunRecord& r) { r.receiver_in_upload_mode = true; }, "receiver-let-go"},
      {"the stop's end frame reported sent, though half of it was lost", Terminated,
       [](RunRecord& r) {
         // The event still says the end frame was sent, while only 3 of its 6 bytes arrived. The
         // line must not be marked gone, since the checker accepts a loss on such a line.
         for (LineWrite& write : r.writes) {
           if (write.caller == Caller::Stopper && IsEndFrame(write.bytes)) {
             write.delivered = 3;
             write.lost = 3;
           }
         }
       },
       "end-frame-report"},
      {"a read that waited past its time-out", Transmitted,
       [](RunRecord& r) {
         for (Step& step : r.steps) {
           if (step.kind == StepKind::Read) {
             // One microsecond over is the smallest overrun; a step that takes exactly its bound
             // passes.
             step.end = step.begin + step.bound + Micros(1);
             break;
           }
         }
       },
       "within-bounds"},
      {"the run took longer than its steps allow", Transmitted, [](RunRecord& r) { r.ended += std::chrono::hours(1); },
       "within-bounds"},
      {"the worker went on with a step after the stop", Terminated,
       [](RunRecord& r) {
         Step late = r.steps.front();
         // The check compares begin_order, not times or the place in the list, so one past the
         // stop's order is enough to make this copied step late.
         late.begin_order = *r.stop_order + 1;
         late.end_order = *r.stop_order + 2;
         r.steps.push_back(late);
       },
       "stop-is-prompt"},
      {"the stopping thread wrote more than the end frame", Terminated,
       [](RunRecord& r) { r.writes.push_back({Caller::Stopper, r.ended, 115200, Bytes{0x55}, 1, 0}); },
       "stop-is-prompt"},
      {"every data frame went out after Escape", Transmitted, [](RunRecord& r) { r.writes_before_escape = 0; },
       "stop-is-prompt"},
      {"a status line that says another end", Transmitted,
       [](RunRecord& r) { r.status = "Cannot establish connection with GPS"; }, "outcome-agrees"},
      {"a status line that counts other bytes", Transmitted, [](RunRecord& r) { r.status = "Transmitted:2500 bytes"; },
       "outcome-agrees"},
      {"two ends of one run", Transmitted, [](RunRecord& r) { r.events.push_back(UploadEnded{UploadOutcome::Terminated}); },
       "outcome-agrees"},
      {"an end event that says another outcome", Transmitted,
       [](RunRecord& r) { r.outcome = UploadOutcome::NoFinalReply; }, "outcome-agrees"},
      {"a harness that could not run as planned", Transmitted,
       [](RunRecord& r) { r.problems.push_back("the worker never parked"); }, "harness"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    RunRecord record = c.base();
    c.plant(record);
    const std::vector<std::string> broken = Broken(record);
    // Only the expected name has to be present: a plant may break other invariants as well, and a
    // miss here lets the remaining cases run.
    EXPECT_NE(std::find(broken.begin(), broken.end(), c.invariant), broken.end());
  }
}

// A receiver left in upload mode is no fault of the engine's when its line
// has gone or takes no bytes: nobody can tell it.
TEST(Invariants, AReceiverCutOffByItsLineMayStayInUploadMode) {
  // One flag is set at a time, which shows that a line gone and a line stuck each excuse the
  // receiver without the other.
  for (const bool gone : {true, false}) {
    RunRecord record = Transmitted();
    record.receiver_in_upload_mode = true;
    record.line_gone = gone;
    record.line_stuck = !gone;
    EXPECT_TRUE(Broken(record).empty());
  }
}

}  // namespace
}  // namespace simulation
