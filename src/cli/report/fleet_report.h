#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "cli/report/event_text.h"
#include "cli/report/fleet_board.h"
#include "cli/output/output_thread.h"
#include "cli/report/upload_report.h"
#include "cli/report/upload_teller.h"
#include "domain/upload_event.h"
#include "upload/recording_feedback.h"

// What the command line tells about one upload of several. Every line
// starts with its port. Whatever the output's pace, no line about a state
// the upload reached is left out; progress may be thinned while the output
// is behind, and the debug log's lines dropped past its bound. Lines: one line per event (no terminal). Board: the
// same lines above a board row of its own with the bar, rate and time left
// (a terminal). Json: one JSON object per event, for programs. The log
// (verbose, and the log file) keeps every line with its port.
class FleetReport : public UploadTeller {
 public:
  enum class Form { Lines, Board, Json };
  struct Options {
    Form form = Form::Lines;
    UploadReport::Verbosity verbosity = UploadReport::Verbosity::Normal;
    bool port_named = true;  // a missing port gets a hint
    std::string kind_name;   // "detailed map", ...
    std::string port;        // the upload's port; empty for a search (its events name the port)
  };
  // How the upload went, for the summary.
  using Result = UploadResult;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  FleetReport(OutputThread& console, OutputThread* log_file, FleetBoard* board, size_t row,
              Options options, Clock clock = std::chrono::steady_clock::now);

  void OnLogChange(RecordingFeedback::Event change, const std::string& text, int value) override;
  void OnEvent(const UploadEvent& event) override;
  Result Outcome() const override;

 private:
  std::string Prefix(const std::string& port) const;
  void Message(const std::string& port, const std::string& text);
  // A line that is never left out (a state the upload reached).
  void Json(const std::string& text);
  // A line that a newer one may replace while the output is behind.
  void JsonProgress(const std::string& text);
  void LogText(const std::string& text);
  void SettleHeld();
  void Board(std::string state);

  OutputThread& console_;
  OutputThread* log_file_;
  FleetBoard* board_;
  size_t row_;
  Options options_;
  Clock clock_;

  mutable std::mutex mutex_;
  Result result_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point transfer_start_{};
  std::chrono::steady_clock::time_point last_erase_json_{};
  uint64_t size_ = 0;
  int last_tenth_ = -1;
  std::optional<std::string> held_;  // a log line that may still be replaced (the erase count)
};

// The JSON name of an open failure.
std::string OpenFailureName(OpenFailure failure);
