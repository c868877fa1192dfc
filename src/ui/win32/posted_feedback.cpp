/*
 * Wraps each kind of feedback in a heap-allocated FeedbackItem and posts its pointer, so the
 * calling thread never waits for the window.
 */
#include "ui/win32/posted_feedback.h"

#include <memory>
#include <utility>

void PostedFeedback::Post(FeedbackItem item) {
  const HWND window = window_.load();
  if (window == nullptr) return;
  // Once posted, the item may already be taken and destroyed by the window's thread; release()
  // only forgets the pointer and never reads the item.
  auto owned = std::make_unique<FeedbackItem>(std::move(item));
  // The window takes the item over; a window that has gone leaves it here.
  if (PostMessageW(window, kFeedbackMessage, 0, reinterpret_cast<LPARAM>(owned.get()))) owned.release();
}

void PostedFeedback::LogLine(const std::string& text) { Post(LogLineItem{text}); }
void PostedFeedback::ReplaceLogLine(const std::string& text) { Post(ReplaceLogLineItem{text}); }
void PostedFeedback::ShowStatus(const std::string& text) { Post(StatusItem{text}); }
void PostedFeedback::ShowProgress(int position) { Post(ProgressItem{position}); }
void PostedFeedback::Notify(const UploadEvent& event) { Post(event); }
