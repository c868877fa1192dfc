#include "cli/report/fleet_board.h"

#include <algorithm>
#include <string_view>

#include "cli/output/visible_text.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kMaxPortWidth = 28;
constexpr std::string_view kEllipsis = "...";
// A row longer than the terminal would wrap, and the redraw would miss the
// extra line: rows stop short of the narrowest usual width.
constexpr size_t kMaxRowWidth = 79;

// Places a shown text takes: one per character, not per UTF-8 byte.
bool Continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t Columns(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !Continues(c); }));
}

// The first `columns` characters of `text`, or its last ones: a cut never
// splits a character.
std::string Head(const std::string& text, size_t columns) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if (!Continues(text[at]) && seen++ == columns) break;
  }
  return text.substr(0, at);
}

std::string Tail(const std::string& text, size_t columns) {
  const size_t total = Columns(text);
  if (total <= columns) return text;
  size_t at = 0;
  for (size_t skipped = 0; at < text.size(); ++at) {
    if (!Continues(text[at]) && skipped++ == total - columns) break;
  }
  return text.substr(at);
}

}  // namespace

FleetBoard::FleetBoard(const std::vector<std::string>& ports) : states_(ports.size(), "waiting") {
  // The column is as wide as the names as they are shown (a control byte
  // takes four places), never narrower than the "..." of a shortened one.
  for (const std::string& port : ports) {
    ports_.push_back(VisibleText(port));
    port_width_ = std::max(port_width_, Columns(ports_.back()));
  }
  port_width_ = std::clamp(port_width_, kEllipsis.size(), kMaxPortWidth);
}

void FleetBoard::Set(size_t row, std::string state) {
  std::lock_guard lock(mutex_);
  if (row < states_.size()) states_[row] = std::move(state);
}

void FleetBoard::Show(size_t row, std::string state, OutputThread& console) {
  std::lock_guard lock(mutex_);
  if (row < states_.size()) states_[row] = std::move(state);
  console.PostLive(ConsoleSink::Live::Bar, RenderLocked());
}

std::string FleetBoard::Render() const {
  std::lock_guard lock(mutex_);
  return RenderLocked();
}

std::string FleetBoard::RenderLocked() const {
  std::string text;
  for (size_t row = 0; row < ports_.size(); ++row) {
    std::string port = ports_[row];
    if (Columns(port) > port_width_) port = std::string(kEllipsis) + Tail(port, port_width_ - kEllipsis.size());
    port.append(port_width_ - Columns(port), ' ');
    const std::string line = Head(port + "  " + VisibleText(states_[row]), kMaxRowWidth);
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
