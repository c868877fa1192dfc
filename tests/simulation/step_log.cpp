/*
 * Records the run's steps in the order they begin, under one mutex because the worker and the
 * stopping thread both write here. Begin appends an entry and returns its position, which SetBound
 * and End then use to complete that same entry; entries are never removed, so a position stays
 * good. Begins, ends and the stop's request draw on one counter, which orders them even when the
 * virtual clock shows the same time.
 */
#include "simulation/step_log.h"

namespace simulation {

std::string StepKindName(StepKind kind) {
  switch (kind) {
    case StepKind::Open: return "open";
    case StepKind::Close: return "close";
    case StepKind::Configure: return "settings";
    case StepKind::Discard: return "discard";
    case StepKind::Read: return "read";
    case StepKind::Write: return "write";
    case StepKind::Drain: return "drain";
    case StepKind::Pause: return "pause";
  }
  return "?";
}

StepLog::Begun StepLog::Begin(StepKind kind, Micros now, size_t bytes) {
  std::lock_guard lock(mutex_);
  Step step;
  step.caller = CallerNow();
  step.kind = kind;
  // Taken before the increment, so a caller's first read is 0 and its next 1, whatever the other
  // thread has read.
  step.index = counts_[static_cast<size_t>(step.caller)][static_cast<size_t>(kind)]++;
  step.begin = now;
  step.end = now;
  // Incremented first, so orders start at 1 and an end_order of 0 marks a step not ended.
  step.begin_order = ++order_;
  step.bytes = bytes;
  steps_.push_back(step);
  return {steps_.size() - 1, step.index};
}

void StepLog::SetBound(size_t position, Micros bound) {
  std::lock_guard lock(mutex_);
  steps_[position].bound = bound;
}

void StepLog::End(size_t position, Micros now, LineResult result) {
  std::lock_guard lock(mutex_);
  Step& step = steps_[position];
  step.end = now;
  step.end_order = ++order_;
  step.result = result;
  step.ended = true;
}

uint32_t StepLog::WorkerCount(StepKind kind) const {
  std::lock_guard lock(mutex_);
  return counts_[static_cast<size_t>(Caller::Worker)][static_cast<size_t>(kind)];
}

uint64_t StepLog::MarkStop() {
  std::lock_guard lock(mutex_);
  stop_order_ = ++order_;
  return *stop_order_;
}

std::optional<uint64_t> StepLog::StopOrder() const {
  std::lock_guard lock(mutex_);
  return stop_order_;
}

void StepLog::NoteProblem(const std::string& problem) {
  std::lock_guard lock(mutex_);
  problems_.push_back(problem);
}

std::vector<Step> StepLog::Steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

std::vector<std::string> StepLog::Problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

}  // namespace simulation
