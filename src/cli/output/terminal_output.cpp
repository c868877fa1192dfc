/*
 * Lines and live updates go through VisibleText to one stream, with two separate sets of state. On
 * a terminal, live_kind_, live_text_ and live_shown_ track a live row that is cleared before a
 * line is written, and a bar is then drawn again below it. Elsewhere held_ keeps the newest
 * replaceable line or count until Settle writes it, so Finish must come last to bring it out.
 */
#include "cli/output/terminal_output.h"

#include <cmath>

#include "cli/output/visible_text.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string KiB(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  return text;
}

}  // namespace

TerminalOutput::TerminalOutput(std::FILE* out, bool terminal, Clock clock)
    : out_(out), terminal_(terminal), clock_(std::move(clock)) {}

// With width 24, 1536 of 4096 bytes after 3 s give a share of 0.375: 9 '#', 15 dots, " 37%", then
// 0.5 KiB/s and 0:05 left. Bar and percentage are cut, not rounded, so 100% appears only once
// everything is sent.
std::string TerminalOutput::BarText(uint64_t sent, uint64_t total, double seconds, int width) {
  // Without this cap, width - filled could go negative and total - sent would wrap around.
  if (sent > total) sent = total;
  const double share = total == 0 ? 1.0 : static_cast<double>(sent) / static_cast<double>(total);
  const int filled = static_cast<int>(share * width);
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(width - filled), '.') + "]";
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(share * 100));
  std::string text = bar + " " + percent + "  " + KiB(sent) + " / " + KiB(total);
  // A rate needs some elapsed time to mean anything, and sent > 0 keeps the division below from
  // being by zero.
  if (seconds > 0.5 && sent > 0) {
    const double rate = static_cast<double>(sent) / seconds;
    const auto left = static_cast<long>(std::lround(static_cast<double>(total - sent) / rate));
    char tail[64];
    std::snprintf(tail, sizeof tail, "  %.1f KiB/s  %ld:%02ld left", rate / 1024.0, left / 60, left % 60);
    text += tail;
  }
  return text;
}

void TerminalOutput::Put(const std::string& text) {
  std::fputs(VisibleText(text).c_str(), out_);
  std::fputc('\n', out_);
}

void TerminalOutput::ClearLive() {
  if (!live_shown_) return;
  std::fputs("\r\033[K", out_);
  live_shown_ = false;
}

void TerminalOutput::DrawLive() {
  if (!live_kind_) return;
  ClearLive();
  std::fputs(VisibleText(live_text_).c_str(), out_);
  live_shown_ = true;
  last_draw_ = clock_();
}

void TerminalOutput::Settle() {
  if (terminal_) {
    // The newline takes the counter's row out of ClearLive's reach; a bar has no such step and is
    // erased.
    if (live_kind_ == Live::Counter && live_shown_) {
      // The count's last value stays on its line.
      std::fputc('\n', out_);
      live_shown_ = false;
    }
    ClearLive();
    live_kind_.reset();
    return;
  }
  if (held_) {
    Put(*held_);
    held_.reset();
  }
  held_kind_counter_ = false;
}

void TerminalOutput::Line(const std::string& text, bool replaces_previous) {
  if (terminal_) {
    // A counter ends where other output begins; a bar stays below the lines.
    const std::optional<Live> live = live_kind_;
    if (live == Live::Counter) Settle();
    ClearLive();
    // ClearLive has left the cursor at the start of the row below the previous line, so one row up
    // is the line to overwrite.
    if (replaces_previous) std::fputs("\033[1A\r\033[K", out_);
    Put(text);
    if (live == Live::Bar) DrawLive();
    std::fflush(out_);
    return;
  }
  if (replaces_previous) {
    // A held count is final once a line follows it, so it is written before held_ is overwritten.
    if (held_kind_counter_) Settle();
    held_ = text;
    return;
  }
  Settle();
  Put(text);
  std::fflush(out_);
}

void TerminalOutput::ShowLive(Live kind, const std::string& text) {
  if (!terminal_) {
    // No redraws: a counter is written once it has settled, a bar not at all.
    if (kind != Live::Counter) return;
    if (held_ && !held_kind_counter_) Settle();
    held_ = text;
    held_kind_counter_ = true;
    return;
  }
  if (live_kind_ && live_kind_ != kind) Settle();
  const bool first = !live_kind_;
  live_kind_ = kind;
  // Stored even when the redraw below is skipped, so the next draw, also one made by Line, shows
  // the newest text.
  live_text_ = text;
  // A counter shows every step it is given; a bar is redrawn at most ten
  // times a second.
  if (kind == Live::Bar && !first && live_shown_ && clock_() - last_draw_ < kRedrawInterval) return;
  DrawLive();
  std::fflush(out_);
}

void TerminalOutput::Skipped(uint64_t count) {
  // Log lines, or the progress lines of several uploads.
  Line("(" + std::to_string(count) + " lines left out: the output did not keep up)", false);
}

void TerminalOutput::Finish() {
  Settle();
  std::fflush(out_);
}
