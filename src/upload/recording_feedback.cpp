/*
 * Records feedback in memory and passes it on. Each call takes the one mutex, updates the stored
 * state and then calls the listener, so listeners hear changes in the order they were stored. As
 * the mutex is not recursive, a listener must not call back into this object.
 */
#include "upload/recording_feedback.h"

void RecordingFeedback::Tell(Event event, const std::string& text, int value) {
  if (listener_) listener_(event, text, value);
}

void RecordingFeedback::LogLine(const std::string& text) {
  std::lock_guard lock(mutex_);
  log_.Add(text);
  Tell(Event::LogLine, text, 0);
}

void RecordingFeedback::ReplaceLogLine(const std::string& text) {
  std::lock_guard lock(mutex_);
  log_.ReplaceLast(text);
  Tell(Event::ReplaceLogLine, text, 0);
}

void RecordingFeedback::ShowStatus(const std::string& text) {
  std::lock_guard lock(mutex_);
  status_ = text;
  Tell(Event::Status, text, 0);
}

void RecordingFeedback::ShowProgress(int position) {
  std::lock_guard lock(mutex_);
  progress_ = position;
  Tell(Event::Progress, {}, position);
}

void RecordingFeedback::Notify(const UploadEvent& event) {
  std::lock_guard lock(mutex_);
  // The log is trimmed before the listener hears of the event. Lines cut here are not reported
  // through Tell().
  log_.Take(event);
  if (event_listener_) event_listener_(event);
}

void RecordingFeedback::SetEventListener(EventListener listener) {
  std::lock_guard lock(mutex_);
  event_listener_ = std::move(listener);
}

void RecordingFeedback::SetListener(Listener listener) {
  // Earlier changes are not replayed to a new listener.
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

std::vector<std::string> RecordingFeedback::Log() const {
  std::lock_guard lock(mutex_);
  return log_.Lines();
}

std::vector<std::string> RecordingFeedback::Messages() const {
  std::lock_guard lock(mutex_);
  // Skipping one line is valid even with no messages: the log starts with one line and trimming
  // never reaches it.
  return {log_.Lines().begin() + 1, log_.Lines().end()};
}

std::string RecordingFeedback::LastLogLine() const {
  std::lock_guard lock(mutex_);
  return log_.Lines().back();
}

std::string RecordingFeedback::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

int RecordingFeedback::Progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}
