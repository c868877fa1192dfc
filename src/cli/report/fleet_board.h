#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/output/console_sink.h"
#include "cli/output/output_thread.h"

// The rows of several uploads on a terminal: one per port, each with its own
// state (searching, the erase count, the bar with its rate and time left,
// the outcome). Safe to update from every upload's thread.
class FleetBoard {
 public:
  explicit FleetBoard(const std::vector<std::string>& ports);
  void Set(size_t row, std::string state);
  // Sets the row's state and hands the whole board to `console` as its live
  // line, in one step under the board's lock: boards reach the console in
  // the order their rows changed, so no row shows an older state after a
  // newer one, whichever upload's thread drew the board last.
  void Show(size_t row, std::string state, OutputThread& console);
  // Every row, port first, one per line, without a line end after the last.
  std::string Render() const;

 private:
  std::string RenderLocked() const;

  mutable std::mutex mutex_;
  std::vector<std::string> ports_;  // as a terminal may show them
  std::vector<std::string> states_;
  size_t port_width_ = 0;
};

// Draws a board below the other lines of a terminal and redraws it in place
// (at most ten times a second); lines go out above it. Used through an
// OutputThread like any sink, the board's text being its live line; an
// empty text takes the board away.
class BoardOutput : public ConsoleSink {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  BoardOutput(std::FILE* out, Clock clock = std::chrono::steady_clock::now);

  void Line(const std::string& text, bool replaces_previous) override;
  void ShowLive(Live kind, const std::string& text) override;
  void Skipped(uint64_t count) override;
  void Finish() override;

 private:
  void Clear();
  void Draw();

  std::FILE* out_;
  Clock clock_;
  std::string board_;
  size_t rows_shown_ = 0;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};
