#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "cli/output/output_thread.h"
#include "domain/upload_event.h"
#include "cli/report/upload_teller.h"
#include "upload/recording_feedback.h"

// What the command line tells about an upload, from the upload's typed
// events and its log. By default a few lines: the ports that would not open
// (with a hint), where the receiver answered, upload mode entered, the erase
// count and the bar in place. Verbose: the whole debug log, with the bar.
// Quiet: only the ports that would not open. The final status line is the
// caller's. A log file, when given, gets the whole debug log whatever the
// verbosity.
class UploadReport : public UploadTeller {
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

  void OnLogChange(RecordingFeedback::Event change, const std::string& text, int value) override;
  void OnEvent(const UploadEvent& event) override;
  // Its outcome (Running until its end was told), whether a stopped
  // upload's end frame went out, and the status line.
  UploadResult Outcome() const override;

 private:
  void ShowBar(uint64_t sent);

  OutputThread& console_;
  OutputThread* log_file_;
  Options options_;
  Clock clock_;
  uint64_t image_size_ = 0;
  std::chrono::steady_clock::time_point transfer_start_{};
  mutable std::mutex mutex_;
  UploadResult result_;
};
