/*
 * Passes the upload's messages to the windows. Each call packs its arguments into a closure for
 * the shared queue, which keeps the call order, and the window pointers are tested when the
 * closure runs, not when it is made. A target that is not attached, or is already destroyed, is
 * skipped.
 */
#include "ui/qt/window_feedback.h"

#include <QProgressBar>
#include <QStatusBar>
#include <QStringDecoder>

#include "ui/qt/debuglog.h"
#include "ui/qt/main.h"
#include "ui/qt/call_queue.h"

QString DisplayText(const std::string& text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  // One invalid sequence turns the whole text to Latin-1: the lone byte E9 shows as "é", while the
  // valid pair C3 A9 gives the same letter as UTF-8.
  if (!utf8.hasError()) return decoded;
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

WindowFeedback::WindowFeedback(UiCallQueue& queue) : queue_(queue) {}

void WindowFeedback::Attach(TForm2* log, QStatusBar* status, QProgressBar* progress) {
  log_ = log;
  status_ = status;
  progress_ = progress;
}

void WindowFeedback::AttachMainWindow(TForm1* form1) { main_ = form1; }

void WindowFeedback::LogLine(const std::string& text) {
  // The text is captured by value, as the closure may run after the caller's string is gone.
  queue_.RunInOrder([this, text] {
    if (log_) log_->LogLine(text);
  });
}

void WindowFeedback::ReplaceLogLine(const std::string& text) {
  queue_.RunInOrder([this, text] {
    if (log_) log_->ReplaceLogLine(text);
  });
}

void WindowFeedback::ShowStatus(const std::string& text) {
  queue_.RunInOrder([this, line = DisplayText(text)] {
    if (status_) status_->showMessage(line);
  });
}

void WindowFeedback::ShowProgress(int position) {
  queue_.RunInOrder([this, position] {
    if (progress_) progress_->setValue(position);
  });
}

void WindowFeedback::Notify(const UploadEvent& event) {
  queue_.RunInOrder([this, event] {
    // The log takes the event before the main window reacts to it, and does so even when no main
    // window is attached.
    if (log_) log_->Take(event);
    if (!main_) return;
    if (const auto* failed = std::get_if<PortOpenFailed>(&event)) main_->ShowOpenFailure(*failed);
    if (std::holds_alternative<UploadEnded>(event)) main_->UploadEnded();
  });
}
