#pragma once

#include <string>

#include "domain/upload_event.h"

class StopSignal;

// What the upload tells the user: the log (a list of lines that starts with
// one empty line), the status line and the progress bar (0..100), and the
// same story as typed events for front ends that act on it.
// Implementations used from a worker apply the calls in their order; the
// calls that must wait for the other side (LogLineCount, RepaintLog) give up
// once `stop` is requested.
class Feedback {
 public:
  virtual ~Feedback() = default;
  virtual void LogLine(const std::string& text) = 0;
  virtual void ShowStatus(const std::string& text) = 0;
  virtual void ShowProgress(int position) = 0;
  // The number of log lines after every earlier call has taken effect.
  virtual int LogLineCount(const StopSignal* stop) = 0;
  // Removes the line at `index` (0-based); an index past the end removes nothing.
  virtual void DeleteLogLine(int index) = 0;
  // Puts every line added so far on the screen before it returns.
  virtual void RepaintLog(const StopSignal* stop) = 0;
  // In order with the calls above; must not block. Ignored by default.
  virtual void Notify(const UploadEvent& event) { (void)event; }
};

// The log line first, then the same text as the status line.
void Report(Feedback& feedback, const std::string& text);
