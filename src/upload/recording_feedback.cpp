#include "upload/recording_feedback.h"

RecordingFeedback::RecordingFeedback() : log_{std::string()} {}

void RecordingFeedback::Notify(Event event, const std::string& text, int value) {
  if (listener_) listener_(event, text, value);
}

void RecordingFeedback::LogLine(const std::string& text) {
  std::lock_guard lock(mutex_);
  log_.push_back(text);
  Notify(Event::LogLine, text, static_cast<int>(log_.size()) - 1);
}

void RecordingFeedback::ShowStatus(const std::string& text) {
  std::lock_guard lock(mutex_);
  status_ = text;
  Notify(Event::Status, text, 0);
}

void RecordingFeedback::ShowProgress(int position) {
  std::lock_guard lock(mutex_);
  progress_ = position;
  Notify(Event::Progress, {}, position);
}

int RecordingFeedback::LogLineCount(const StopSignal*) {
  std::lock_guard lock(mutex_);
  return static_cast<int>(log_.size());
}

void RecordingFeedback::DeleteLogLine(int index) {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(log_.size())) return;
  log_.erase(log_.begin() + index);
  Notify(Event::DeleteLogLine, {}, index);
}

void RecordingFeedback::RepaintLog(const StopSignal*) {
  std::lock_guard lock(mutex_);
  ++repaints_;
  Notify(Event::Repaint, {}, repaints_);
}

void RecordingFeedback::Notify(const UploadEvent& event) {
  std::lock_guard lock(mutex_);
  if (event_listener_) event_listener_(event);
}

void RecordingFeedback::SetEventListener(EventListener listener) {
  std::lock_guard lock(mutex_);
  event_listener_ = std::move(listener);
}

void RecordingFeedback::SetListener(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

std::vector<std::string> RecordingFeedback::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<std::string> RecordingFeedback::Messages() const {
  std::lock_guard lock(mutex_);
  return {log_.begin() + 1, log_.end()};
}

std::string RecordingFeedback::LastLogLine() const {
  std::lock_guard lock(mutex_);
  return log_.back();
}

std::string RecordingFeedback::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

int RecordingFeedback::Progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

int RecordingFeedback::RepaintCount() const {
  std::lock_guard lock(mutex_);
  return repaints_;
}
