#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "cli/output/console_sink.h"

// Shows the command line's output on a stream. On a terminal a live line
// (the progress bar, the erase counter) is drawn in place below the other
// lines, and a line that replaces the one before rewrites it. Without a
// terminal nothing is redrawn: the bar is left out, and a line or count that
// moves on is written once, when it has settled. Every text is shown with
// its control bytes made visible.
class TerminalOutput : public ConsoleSink {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  TerminalOutput(std::FILE* out, bool terminal, Clock clock = std::chrono::steady_clock::now);

  void Line(const std::string& text, bool replaces_previous) override;
  void ShowLive(Live kind, const std::string& text) override;
  void Skipped(uint64_t count) override;
  void Finish() override;

  // The bar's text for `sent` of `total` bytes after `seconds`.
  static std::string BarText(uint64_t sent, uint64_t total, double seconds, int width = 24);

 private:
  void Put(const std::string& text);
  void ClearLive();
  void DrawLive();
  // Writes a settled counter, or the held line, as a plain line.
  void Settle();

  std::FILE* out_;
  bool terminal_;
  Clock clock_;
  // On a terminal: the live line on screen, if any.
  std::optional<Live> live_kind_;
  std::string live_text_;
  bool live_shown_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
  // Without a terminal: a line that may still be replaced, or a count that
  // may still move on (one of the two at a time).
  std::optional<std::string> held_;
  bool held_kind_counter_ = false;
};
