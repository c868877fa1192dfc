#pragma once

#include <string>

#include "domain/upload_event.h"

// What the upload tells the user: the log's lines, the status line and the
// progress bar (0..100), and the same story as typed events for front ends
// that act on it. The upload only reports; each front end keeps its own log
// with the bound it needs. Implementations used from a worker apply the
// calls in their order, and none of them waits for the other side.
class Feedback {
 public:
  virtual ~Feedback() = default;
  virtual void LogLine(const std::string& text) = 0;
  // A line that takes the place of the log's last line (the legacy erase
  // wait's count): a log on the screen shows it in that line's place, a
  // full record may keep both.
  virtual void ReplaceLogLine(const std::string& text) = 0;
  virtual void ShowStatus(const std::string& text) = 0;
  virtual void ShowProgress(int position) = 0;
  // In order with the calls above. Ignored by default.
  virtual void Notify(const UploadEvent& event) { (void)event; }
};

// The log line first, then the same text as the status line.
void Report(Feedback& feedback, const std::string& text);
