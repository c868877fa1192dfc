#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "domain/feedback.h"
#include "upload/debug_log.h"

// The log as a window shows it (a DebugLog), the status line and the
// progress position kept in memory, safe to use from several threads. The
// command line passes every change on through the listeners; tests read it
// back.
class RecordingFeedback : public Feedback {
 public:
  enum class Event { LogLine, ReplaceLogLine, Status, Progress };
  // Called under the lock after each change, in call order.
  using Listener = std::function<void(Event, const std::string& text, int value)>;
  // Called under the same lock, in order with the changes.
  using EventListener = std::function<void(const UploadEvent&)>;

  void LogLine(const std::string& text) override;
  void ReplaceLogLine(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void ShowProgress(int position) override;
  void Notify(const UploadEvent& event) override;

  void SetListener(Listener listener);
  void SetEventListener(EventListener listener);

  std::vector<std::string> Log() const;
  // The log without its first, empty line: the messages in order.
  std::vector<std::string> Messages() const;
  std::string LastLogLine() const;
  std::string Status() const;
  int Progress() const;

 private:
  void Tell(Event event, const std::string& text, int value);

  mutable std::mutex mutex_;
  DebugLog log_;
  std::string status_;
  int progress_ = 1;
  Listener listener_;
  EventListener event_listener_;
};
