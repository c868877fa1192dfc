/*
 * Turns a seed into one simulated upload case. RandomCase makes a single Draw from the seed and
 * passes it by reference through the helpers for the image, the receiver's quirks, the line faults
 * and the stop, so they share one number sequence. The order of the draws is therefore part of the
 * result: a draw added, removed or moved changes the cases that existing seeds give.
 */
#include "simulation/random_schedule.h"

#include <array>
#include <random>

namespace simulation {

namespace {

// std::mt19937_64's sequence is the same everywhere; the standard's
// distributions are not, so the draws are made here.
class Draw {
 public:
  explicit Draw(uint64_t seed) : engine_(seed) {}
  // The remainder lies in 0 to bound - 1, so Below(5) gives 0 to 4; bound must not be 0, which
  // would divide by zero.
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(engine_() % bound); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  template <class T, size_t N>
  T Pick(const std::array<T, N>& items) {
    return items[Below(static_cast<uint32_t>(N))];
  }

 private:
  std::mt19937_64 engine_;
};

ImagePlan RandomImage(Draw& draw) {
  ImagePlan image;
  // Draws 3 and 4 both fall to the default, 1 to 5200 bytes. When the inner Below(4) gives 3, case
  // 1 makes 4096 bytes and case 2 makes 4097.
  switch (draw.Below(5)) {
    case 0: image.size = 1 + draw.Below(1023); break;           // a final block alone
    case 1: image.size = 1024 * (1 + draw.Below(4)); break;      // whole blocks
    case 2: image.size = 1024 * (1 + draw.Below(4)) + 1; break;  // a final block of one byte
    default: image.size = 1 + draw.Below(5200); break;
  }
  image.seed = draw.Below(1'000'000);
  image.carries_trailer = draw.OneIn(6);
  return image;
}

ReceiverQuirks RandomQuirks(Draw& draw, UploadForm form) {
  ReceiverQuirks q;
  q.noise = draw.OneIn(5);
  q.chatter = draw.OneIn(6);
  q.no_ok = draw.OneIn(8);
  // When drawn, the value is 2 to 5; otherwise hello_after keeps its default of 1 and the second
  // draw is not made.
  if (draw.OneIn(10)) q.hello_after = 2 + draw.Below(4);
  if (draw.OneIn(10)) q.no_reply_to = draw.Below(6);
  if (draw.OneIn(12)) q.half_reply_to = draw.Below(6);
  q.no_final_reply = draw.OneIn(12);
  if (draw.OneIn(12)) q.hangup_after = draw.Below(6);
  // Rarely: the engine reads the flood's 35,000 bytes one by one.
  q.erase_flood = form == UploadForm::LegacyPrimary && draw.OneIn(20);
  q.silent = draw.OneIn(25);
  return q;
}

PlannedFault RandomFault(Draw& draw) {
  PlannedFault fault;
  if (draw.OneIn(4)) {
    fault.step = StepKind::Write;
    fault.kind = draw.Pick(kWriteFaults);
    fault.index = draw.Below(14);
  } else {
    fault.step = StepKind::Read;
    fault.kind = draw.Pick(kReadFaults);
    fault.index = draw.Below(110);
  }
  return fault;
}

PlannedStop RandomStop(Draw& draw) {
  PlannedStop stop;
  switch (draw.Below(3)) {
    case 0: return stop;
    case 1: stop.kind = StopKind::Terminate; break;
    default: stop.kind = StopKind::Escape; break;
  }
  switch (draw.Below(8)) {
    case 0: stop.point = {StepKind::Pause, draw.Below(5), Moment::Before}; break;
    case 1:
    case 2: stop.point = {StepKind::Write, draw.Below(14), Moment::Before}; break;
    default: stop.point = {StepKind::Read, draw.Below(110), Moment::Before}; break;
  }
  // A pause keeps Moment::Before, and the short circuit makes no draw for it.
  if (stop.point.kind != StepKind::Pause && draw.OneIn(2)) stop.point.moment = Moment::After;
  stop.bytes_waiting = draw.OneIn(2);
  return stop;
}

}  // namespace

RunPlan RandomCase(uint64_t seed) {
  Draw draw(seed);
  RunPlan plan;
  plan.form = draw.Pick(kUploadForms);
  plan.line = draw.Pick(kLineKinds);
  plan.image = RandomImage(draw);
  // Some runs start just before the millisecond counter wraps.
  plan.start_tick = draw.OneIn(4) ? UINT32_MAX - draw.Below(20'000) : 1000 + draw.Below(100'000);
  plan.receiver = RandomQuirks(draw, plan.form);
  // Zero to three faults; two may land on the same step, since duplicates are not removed.
  const uint32_t faults = draw.Below(4);
  for (uint32_t i = 0; i < faults; ++i) plan.faults.push_back(RandomFault(draw));
  plan.stop = RandomStop(draw);
  return plan;
}

}  // namespace simulation
