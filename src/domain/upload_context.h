#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "serial/stop_signal.h"
#include "domain/feedback.h"
#include "domain/settings.h"
#include "domain/upload_state.h"

class Clock;

// Thrown out of any step once the worker's stop has been requested, so the
// worker unwinds at once without touching anything more.
class UploadStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "upload stopped"; }
};

// Everything one run of the protocol reaches the outside world through.
// Every reporting call, setting read and port operation goes through here
// and first checks the stop request: a stopped worker touches nothing.
// `stop` is null where nothing can stop the caller (the clean-up after a
// stop runs on the user-interface thread).
struct UploadContext {
  UploadState& state;
  Clock& clock;
  Feedback& feedback;
  Settings& settings;
  const StopSignal* stop = nullptr;

  void CheckStop() const {
    if (stop != nullptr && stop->Requested()) throw UploadStopped();
  }

  // Reporting.
  void Report(const std::string& text);
  void LogLine(const std::string& text);
  void ShowStatus(const std::string& text);
  void ShowProgress(int position);
  int LogLineCount();
  void DeleteLogLine(int index);
  void RepaintLog();
  void Notify(const UploadEvent& event);

  // Settings, read at the moment of the call.
  bool Checked(CheckControl control);
  int ItemCount(ListControl list);
  std::string Item(ListControl list, int index);
  int ItemIndex(ListControl list);
  void SetItemIndex(ListControl list, int index);
  std::string FileName();
  bool EscapePressed();
};
