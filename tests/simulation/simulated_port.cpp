#include "simulation/simulated_port.h"

#include <span>

#include "serial/line_time.h"
#include "serial/runtime/stop_signal.h"
#include "serial/wait_until_sent.h"
#include "simulation/step_bounds.h"
#include "simulation/wire_frames.h"

namespace simulation {

void SimulatedPort::CatchUp() {
  const Micros now = time_.Now();
  if (now > kRunaway && !line_.Gone()) {
    // Far past every bound: the engine would wait on for ever. The line is
    // taken away so that the run ends and its bounds can tell.
    if (!runaway_noted_) log_.NoteProblem("the run went on past " + std::to_string(kRunaway.count() / 1'000'000) +
                                          " s of virtual time: the line was taken away to end it");
    runaway_noted_ = true;
    line_.HangUp(now);
  }
  line_.CatchUp(now);
}

void SimulatedPort::NoteEnd(const StepLog::Begun& step, LineResult result) {
  // Only the stop's end frame waits on a signal that real time requests;
  // on a line that takes bytes nothing in virtual time can have ended it.
  if (result == LineResult::Stopped && log_.CallerNow() == Caller::Stopper && !line_.Stuck()) log_.NoteRealTimeCut();
  log_.End(step.position, time_.Now(), result);
}

void SimulatedPort::Strike(StepKind kind, uint32_t index, Moment moment, const StopSignal* stop) {
  if (script_ != nullptr && log_.CallerNow() == Caller::Worker) script_->At({kind, index, moment}, stop);
}

Micros SimulatedPort::DrainStepBound() {
  const Micros now = time_.Now();
  const Micros free_at = std::max(line_.LastArrival().value_or(now), line_.AccountedFreeAt());
  return DrainBound(now, free_at);
}

bool SimulatedPort::Open(const std::string& name, const StopSignal* stop) {
  Release(stop);
  const auto step = log_.Begin(StepKind::Open, time_.Now());
  open_failure_ = OpenFailure::None;
  CatchUp();
  // An adapter whose line has gone is unplugged: its name leads nowhere.
  const bool opened = name == kReceiverPort && !line_.Gone();
  if (opened) {
    open_ = true;
    line_.OpenHost(time_.Now());
    // The port comes up at the rate its line was left at.
    rate_ = line_.HostRate();
  } else {
    open_failure_ = OpenFailure::NotFound;
  }
  log_.End(step.position, time_.Now(), opened ? LineResult::Done : LineResult::Refused);
  return opened;
}

void SimulatedPort::Release(const StopSignal* stop) {
  if (open_) {
    const auto step = log_.Begin(StepKind::Close, time_.Now());
    CatchUp();
    log_.SetBound(step.position, DrainStepBound());
    // The last bytes written (the end frame) leave before the port closes.
    const LineResult drained = Drain(stop);
    CatchUp();
    line_.CloseHost(time_.Now());
    open_ = false;
    NoteEnd(step, drained);
  }
  read_ahead_.Clear();
  unread_answers_.clear();
  backlog_.Clear();
  rate_ = 0;
}

LineResult SimulatedPort::Configure(const LineConfig& config, const StopSignal* stop) {
  const auto step = log_.Begin(StepKind::Configure, time_.Now());
  log_.SetBound(step.position, DeclaredAbilities(line_.kind(), config.rate).settings_answer);
  LineResult result = LineResult::Done;
  if (stop != nullptr && stop->Requested()) {
    result = LineResult::Stopped;
  } else if (!open_) {
    result = LineResult::Broken;
  } else {
    // A network server puts the settings in force when its answer comes.
    time_.Advance(TraitsOf(line_.kind()).settings_answer);
    CatchUp();
    if (line_.Gone()) {
      result = LineResult::Broken;
    } else {
      line_.SetHostRate(config.rate);
      rate_ = config.rate;
    }
  }
  NoteEnd(step, result);
  return result;
}

LineResult SimulatedPort::DiscardInput(const StopSignal* /*stop*/) {
  const auto step = log_.Begin(StepKind::Discard, time_.Now());
  read_ahead_.Clear();
  unread_answers_.clear();
  LineResult result = LineResult::Done;
  if (!open_) {
    result = LineResult::Broken;
  } else {
    CatchUp();
    if (line_.Gone()) {
      result = LineResult::Broken;
    } else {
      line_.DropArrived(time_.Now());
    }
  }
  NoteEnd(step, result);
  return result;
}

LineResult SimulatedPort::Fill(const StopSignal* stop) {
  if (!open_) return LineResult::Broken;
  uint64_t limit_ms = timeouts_.ReadTotalMs(1);
  if (limit_ms == 0) {
    // A read without a time-out waits for ever; the protocol never asks for one.
    log_.NoteProblem("a read without a time-out");
    limit_ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(kRunaway).count());
  }
  const Micros deadline = time_.Now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
    CatchUp();
    if (line_.Gone()) return LineResult::Broken;
    const Micros now = time_.Now();
    std::vector<std::optional<Micros>> answers;
    const Bytes arrived = line_.TakeArrived(now, &answers);
    if (!arrived.empty()) {
      read_ahead_.Append(arrived.data(), arrived.size());
      unread_answers_.insert(unread_answers_.end(), answers.begin(), answers.end());
      return LineResult::Done;
    }
    if (now >= deadline) return LineResult::TimedOut;
    const std::optional<Micros> next = line_.NextEvent();
    time_.AdvanceTo(next && *next < deadline ? std::max(*next, now + Micros(1)) : deadline);
  }
}

LineResult SimulatedPort::ReadByte(uint8_t& byte, const StopSignal* stop) {
  const auto step = log_.Begin(StepKind::Read, time_.Now());
  CatchUp();
  log_.SetBound(step.position, ReadBound(std::max(Micros(0), line_.AccountedFreeAt() - time_.Now())));
  Strike(StepKind::Read, step.index, Moment::Before, stop);
  uint8_t value = 0;
  const LineResult result = read_ahead_.ReadByte(value, stop, [this](const StopSignal* s) { return Fill(s); });
  if (result == LineResult::Done) {
    byte = value;
    if (!unread_answers_.empty()) {
      if (unread_answers_.front()) line_.AnswerRead(*unread_answers_.front());
      unread_answers_.pop_front();
    }
  }
  Strike(StepKind::Read, step.index, Moment::After, stop);
  NoteEnd(step, result);
  return result;
}

LineResult SimulatedPort::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  const auto step = log_.Begin(StepKind::Write, time_.Now(), count);
  Strike(StepKind::Write, step.index, Moment::Before, stop);
  CatchUp();
  log_.SetBound(step.position, WriteStepBound(count, rate_, line_.Stuck()));
  const LineResult result = Send(data, count, stop);
  Strike(StepKind::Write, step.index, Moment::After, stop);
  NoteEnd(step, result);
  return result;
}

LineResult SimulatedPort::Send(const uint8_t* data, size_t count, const StopSignal* stop) {
  if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
  if (!open_) return LineResult::Broken;
  CatchUp();
  if (line_.Gone()) return LineResult::Broken;
  if (line_.Stuck()) return WaitOutStuckWrite(count, stop);
  const std::span<const uint8_t> bytes(data, count);
  // Only damage the receiver can answer for: it never answers an end frame
  // or a size frame, so no host could see theirs.
  const bool corrupt = corrupt_next_write_ && !IsEndFrame(bytes) && !IsSizeFrame(bytes);
  if (corrupt) corrupt_next_write_ = false;
  line_.Write(log_.CallerNow(), bytes, time_.Now(), corrupt);
  // The driver has the bytes; the reply's read allows for their line time.
  backlog_.Written(count, rate_, time_.SteadyNow());
  return LineResult::Done;
}

LineResult SimulatedPort::WaitOutStuckWrite(size_t count, const StopSignal* stop) {
  const Micros bound = WriteBound(count, rate_);
  if (log_.CallerNow() == Caller::Stopper && stop != nullptr) {
    // The stop's end frame: the engine gives up on it with a signal of its
    // own, which a timer requests in real time. This is the one wait of a
    // run that real time ends.
    stop->WaitFor(std::chrono::ceil<std::chrono::milliseconds>(bound), [] { return false; });
    if (stop->Requested()) return LineResult::Stopped;
  }
  time_.Advance(bound);
  return LineResult::TimedOut;
}

LineResult SimulatedPort::WaitUntilSent(const StopSignal* stop) {
  const auto step = log_.Begin(StepKind::Drain, time_.Now());
  CatchUp();
  log_.SetBound(step.position, DrainStepBound());
  // Nothing of ours is on the line when no port is open.
  const LineResult result = open_ ? Drain(stop) : LineResult::Done;
  NoteEnd(step, result);
  return result;
}

LineResult SimulatedPort::Drain(const StopSignal* stop) {
  const auto query = [this]() {
    CatchUp();
    return line_.DriverQueue(time_.Now());
  };
  return ::WaitUntilSent(query, rate_, backlog_.FreeAt(), stop, time_.Wait());
}

}  // namespace simulation
