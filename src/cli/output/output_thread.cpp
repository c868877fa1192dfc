#include "cli/output/output_thread.h"

#include <utility>

OutputThread::OutputThread(ConsoleSink& sink, size_t max_waiting_lines, size_t progress_backlog)
    : sink_(sink),
      max_waiting_lines_(max_waiting_lines),
      progress_backlog_(progress_backlog),
      thread_([this] { Run(); }) {}

OutputThread::~OutputThread() { Finish(); }

void OutputThread::Write(const Entry& entry) {
  switch (entry.type) {
    case Entry::Type::Progress:
      if (entry.skipped > 0) sink_.Skipped(entry.skipped);
      [[fallthrough]];
    case Entry::Type::Line:
    case Entry::Type::Kept: sink_.Line(entry.text, entry.replaces_previous); return;
    case Entry::Type::Live: sink_.ShowLive(entry.live, entry.text); return;
    case Entry::Type::Skipped: sink_.Skipped(entry.skipped); return;
  }
}

void OutputThread::Seal(Source source) {
  if (source == kNoSource) return;
  const auto progress = progress_.find(source);
  if (progress != progress_.end()) progress->second.replaceable = nullptr;
}

void OutputThread::PostLine(std::string text, bool replaces_previous, Source source) {
  std::unique_lock lock(mutex_);
  if (finished_) {
    lock.unlock();
    sink_.Line(text, replaces_previous);
    return;
  }
  if (replaces_previous && !queue_.empty() && queue_.back().type == Entry::Type::Line) {
    // The line it replaces was never written: it takes its place, and keeps
    // that line's own relation to the one before.
    queue_.back().text = std::move(text);
    return;
  }
  if (waiting_lines_ >= max_waiting_lines_) {
    // One count of left-out lines after the last waiting line, however many
    // live updates come between them.
    if (Entry* skipped = AfterLastLine([](const Entry& e) { return e.type == Entry::Type::Skipped; })) {
      ++skipped->skipped;
    } else {
      queue_.push_back({Entry::Type::Skipped, {}, {}, false, 1});
    }
    return;
  }
  queue_.push_back({Entry::Type::Line, {}, std::move(text), replaces_previous, 0, source});
  ++waiting_lines_;
  Seal(source);
  posted_.notify_one();
}

void OutputThread::PostKeptLine(std::string text, Source source) {
  std::unique_lock lock(mutex_);
  if (finished_) {
    lock.unlock();
    sink_.Line(text, false);
    return;
  }
  queue_.push_back({Entry::Type::Kept, {}, std::move(text), false, 0, source});
  Seal(source);
  posted_.notify_one();
}

void OutputThread::PostProgress(std::string text, Source source) {
  std::unique_lock lock(mutex_);
  if (finished_) {
    lock.unlock();
    sink_.Line(text, false);
    return;
  }
  Progress& progress = progress_[source];
  if (progress.replaceable != nullptr && progress.waiting >= progress_backlog_) {
    // The output is behind on this upload: its newest progress is what a
    // reader needs, not every step on the way.
    progress.replaceable->text = std::move(text);
    ++progress.replaceable->skipped;
    return;
  }
  queue_.push_back({Entry::Type::Progress, {}, std::move(text), false, 0, source});
  progress.replaceable = &queue_.back();
  ++progress.waiting;
  posted_.notify_one();
}

void OutputThread::PostLive(ConsoleSink::Live kind, std::string text) {
  std::unique_lock lock(mutex_);
  if (finished_) {
    lock.unlock();
    sink_.ShowLive(kind, text);
    return;
  }
  // The live line's update replaces one still waiting since the last line,
  // also when a count of left-out lines came after it.
  if (Entry* live = AfterLastLine(
          [kind](const Entry& e) { return e.type == Entry::Type::Live && e.live == kind; })) {
    live->text = std::move(text);
    return;
  }
  queue_.push_back({Entry::Type::Live, kind, std::move(text), false, 0});
  posted_.notify_one();
}

template <typename Match>
OutputThread::Entry* OutputThread::AfterLastLine(Match match) {
  for (auto entry = queue_.rbegin(); entry != queue_.rend(); ++entry) {
    if (entry->IsLine()) break;
    if (match(*entry)) return &*entry;
  }
  return nullptr;
}

OutputThread::Entry OutputThread::PopFront() {
  Entry& front = queue_.front();
  if (front.type == Entry::Type::Line) --waiting_lines_;
  if (front.type == Entry::Type::Progress) {
    Progress& progress = progress_[front.source];
    --progress.waiting;
    if (progress.replaceable == &front) progress.replaceable = nullptr;
  }
  Entry entry = std::move(front);
  queue_.pop_front();
  return entry;
}

size_t OutputThread::Waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void OutputThread::Finish() {
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    finishing_ = true;
    posted_.notify_one();
  }
  thread_.join();
}

void OutputThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    posted_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
    if (queue_.empty()) break;
    const Entry entry = PopFront();
    lock.unlock();
    Write(entry);
    lock.lock();
  }
  // Finishing, and nothing left: from here on posts go to the sink on their
  // own thread.
  lock.unlock();
  sink_.Finish();
  lock.lock();
  // What came while the sink finished still goes out, after it.
  while (!queue_.empty()) {
    const Entry entry = PopFront();
    lock.unlock();
    Write(entry);
    lock.lock();
  }
  finished_ = true;
}
