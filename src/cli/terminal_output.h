#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "upload/recording_feedback.h"

// Shows the upload's log on a stream as it is written, one call at a time
// (the command line's output thread makes them so). On a terminal the
// erase counter updates in place and, once the first block goes out, a
// progress bar (bytes sent, rate, time left) stands below the log lines.
class TerminalOutput {
 public:
  struct Options {
    bool terminal = false;    // draw in place and show the bar
    bool quiet = false;       // no log lines
    uint64_t image_size = 0;  // for the bar
  };
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  TerminalOutput(std::FILE* out, Options options, std::function<uint64_t()> bytes_sent,
                 Clock clock = std::chrono::steady_clock::now);

  // A RecordingFeedback listener.
  void OnEvent(RecordingFeedback::Event event, const std::string& text, int value);
  // Prints a line of the front end's own (a hint), in order with the log.
  void Note(const std::string& text);
  // Removes the bar, so that what follows starts on a clean line.
  void Finish();

  // The bar's text for `sent` of `total` bytes after `seconds`.
  static std::string BarText(uint64_t sent, uint64_t total, double seconds, int width = 24);

 private:
  void ClearBar();
  void DrawBar(bool force);
  void Print(const std::string& line);

  std::FILE* out_;
  Options options_;
  std::function<uint64_t()> bytes_sent_;
  Clock clock_;
  bool bar_shown_ = false;
  bool blocks_started_ = false;  // from the first data frame to the end of the transfer
  bool last_line_replaceable_ = false;  // the last printed line may be rewritten (erase counter)
  bool pending_replace_ = false;        // that line was just deleted from the log
  int last_log_index_ = 0;
  uint64_t transfer_start_bytes_ = 0;
  std::chrono::steady_clock::time_point transfer_start_{};
  std::chrono::steady_clock::time_point last_draw_{};
};
