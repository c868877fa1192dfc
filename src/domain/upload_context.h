#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "serial/runtime/stop_signal.h"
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

// Thrown out of a port operation when the port has gone away (unplugged,
// hung up, its server gone), or is there but took no bytes within the
// write's bound (`stuck`): each phase of the upload ends at once on it, as
// it would on a missing reply, instead of waiting out its time-outs.
class LineBroken : public std::exception {
 public:
  explicit LineBroken(bool stuck = false) : stuck_(stuck) {}
  const char* what() const noexcept override {
    return stuck_ ? "the port stopped taking bytes" : "the port went away";
  }
  bool Stuck() const { return stuck_; }

 private:
  bool stuck_;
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
  // The final frame's reply is in: the upload has succeeded or failed by
  // itself, and its last steps (the end frame, the outcome) are the
  // worker's. A stop that comes later waits for them instead of cutting
  // them short. Throws UploadStopped when a stop claimed the run first.
  void ClaimRunEnd();

  // Reporting.
  void Report(const std::string& text);
  void LogLine(const std::string& text);
  void ShowStatus(const std::string& text);
  void ShowProgress(int position);
  void ReplaceLogLine(const std::string& text);
  void Notify(const UploadEvent& event);

  // Settings, read at the moment of the call.
  bool IsOn(Option control);
  int ItemCount(ChoiceList list);
  std::string Item(ChoiceList list, int index);
  int ChosenIndex(ChoiceList list);
  void Choose(ChoiceList list, int index);
  std::string ImageFile();
  bool EscapePressed();
};
