#include "cli/fleet_board.h"

#include <algorithm>

#include "cli/visible_text.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kMaxPortWidth = 28;
// A row longer than the terminal would wrap, and the redraw would miss the
// extra line: rows stop short of the narrowest usual width.
constexpr size_t kMaxRowWidth = 79;

}  // namespace

FleetBoard::FleetBoard(const std::vector<std::string>& ports)
    : ports_(ports), states_(ports.size(), "waiting") {
  for (const std::string& port : ports_) port_width_ = std::max(port_width_, port.size());
  port_width_ = std::min(port_width_, kMaxPortWidth);
}

void FleetBoard::Set(size_t row, std::string state) {
  std::lock_guard lock(mutex_);
  if (row < states_.size()) states_[row] = std::move(state);
}

std::string FleetBoard::Render() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (size_t row = 0; row < ports_.size(); ++row) {
    std::string port = VisibleText(ports_[row]);
    if (port.size() > port_width_) port = "..." + port.substr(port.size() - (port_width_ - 3));
    port.resize(port_width_, ' ');
    std::string line = port + "  " + VisibleText(states_[row]);
    if (line.size() > kMaxRowWidth) line.resize(kMaxRowWidth);
    if (row > 0) text += '\n';
    text += line;
  }
  return text;
}

BoardOutput::BoardOutput(std::FILE* out, Clock clock) : out_(out), clock_(std::move(clock)) {}

void BoardOutput::Clear() {
  if (!drawn_) return;
  std::fputc('\r', out_);
  for (size_t row = 1; row < rows_shown_; ++row) std::fputs("\033[A", out_);
  std::fputs("\033[J", out_);
  drawn_ = false;
}

void BoardOutput::Draw() {
  Clear();
  if (board_.empty()) return;
  std::fputs(board_.c_str(), out_);
  rows_shown_ = static_cast<size_t>(std::count(board_.begin(), board_.end(), '\n')) + 1;
  drawn_ = true;
  last_draw_ = clock_();
  std::fflush(out_);
}

void BoardOutput::Line(const std::string& text, bool) {
  Clear();
  std::fputs(VisibleText(text).c_str(), out_);
  std::fputc('\n', out_);
  Draw();
}

void BoardOutput::ShowLive(Live, const std::string& text) {
  board_ = text;
  // An empty board is taken away at once: the summary takes its place.
  if (text.empty() || clock_() - last_draw_ >= kRedrawInterval) Draw();
}

void BoardOutput::Skipped(uint64_t count) {
  Line("(" + std::to_string(count) + " log lines left out: the output did not keep up)", false);
}

void BoardOutput::Finish() {
  // The last state of every row stays on screen, above what follows.
  Draw();
  if (drawn_) std::fputc('\n', out_);
  drawn_ = false;
  board_.clear();  // lines after this go below it, with no board redrawn
  std::fflush(out_);
}
