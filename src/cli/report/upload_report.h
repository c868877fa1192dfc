#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "cli/output/output_thread.h"
#include "domain/upload_event.h"
#include "upload/recording_feedback.h"

// What the command line tells about an upload, from the upload's typed
// events and its log. By default a few lines: the ports that would not open
// (with a hint), where the receiver answered, upload mode entered, the erase
// count and the bar in place. Verbose: the whole debug log, with the bar.
// Quiet: only the ports that would not open. The final status line is the
// caller's. A log file, when given, gets the whole debug log whatever the
// verbosity.
class UploadReport {
 public:
  enum class Verbosity { Quiet, Normal, Verbose };
  struct Options {
    Verbosity verbosity = Verbosity::Normal;
    bool port_named = false;  // the user named the port: a missing one gets a hint
    std::string kind_name;    // "detailed map", ...
  };
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  UploadReport(OutputThread& console, OutputThread* log_file, Options options,
               Clock clock = std::chrono::steady_clock::now);

  // A RecordingFeedback listener and event listener; called in call order.
  void OnLogChange(RecordingFeedback::Event change, const std::string& text, int value);
  void OnEvent(const UploadEvent& event);

  // How the upload ended; Running until its end was told.
  UploadOutcome Outcome() const { return outcome_.load(); }
  // Whether a stopped upload's end frame went out.
  bool EndFrameSent() const { return end_frame_sent_.load(); }


 private:
  void ShowBar(uint64_t sent);

  OutputThread& console_;
  OutputThread* log_file_;
  Options options_;
  Clock clock_;
  uint64_t image_size_ = 0;
  std::chrono::steady_clock::time_point transfer_start_{};
  std::atomic<UploadOutcome> outcome_{UploadOutcome::Running};
  std::atomic<bool> end_frame_sent_{true};
};
