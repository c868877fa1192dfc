#pragma once

#include <windows.h>

#include <atomic>

#include "domain/feedback.h"
#include "ui/win32/window_messages.h"

// The upload's feedback as messages posted to the main window, from the
// worker and from the window's own thread alike, so that everything shows
// in the order it was said. Never waits: a call before the window exists,
// or after it has gone, shows nothing.
class PostedFeedback : public Feedback {
 public:
  void SetWindow(HWND window) { window_.store(window); }

  void LogLine(const std::string& text) override;
  void ReplaceLogLine(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void ShowProgress(int position) override;
  void Notify(const UploadEvent& event) override;

 private:
  void Post(FeedbackItem item);

  std::atomic<HWND> window_{nullptr};
};
