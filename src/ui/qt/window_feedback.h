#pragma once

#include <QPointer>

#include "domain/feedback.h"

class QProgressBar;
class QStatusBar;
class TForm1;
class TForm2;
class UiCallQueue;

// The log, the status line and the progress bar in the windows, for the
// upload worker and for the user-interface thread alike. The worker's
// calls are queued and take effect on the user-interface thread in call
// order; a call made on the user-interface thread first lets every queued
// call take effect, so a run's last messages come before the clean-up's.
class WindowFeedback : public Feedback {
 public:
  explicit WindowFeedback(UiCallQueue& queue);

  // The windows that show the feedback; calls before this show nothing.
  void Attach(TForm2* log, QStatusBar* status, QProgressBar* progress);

  // The main window, told when a run has ended; none until this.
  void AttachMainWindow(TForm1* form1);

  void LogLine(const std::string& text) override;
  void ReplaceLogLine(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void ShowProgress(int position) override;
  void Notify(const UploadEvent& event) override;

 private:
  UiCallQueue& queue_;
  // Guarded, so that a call still queued when the windows go does nothing.
  QPointer<TForm1> main_;
  QPointer<TForm2> log_;
  QPointer<QStatusBar> status_;
  QPointer<QProgressBar> progress_;
};

// The upload's texts are bytes: UTF-8 when they are valid UTF-8 (port
// paths), otherwise one character per byte (a receiver's raw reply).
QString DisplayText(const std::string& text);
