/*
 * Writes an upload's log lines to a stream and, on a terminal, keeps a progress bar below them.
 * Every line goes through Print, which takes the bar away, writes and draws it again. The bar
 * exists only while blocks_started_ is set: the first block's status sets it, and a closing log
 * line or Finish clears it. Nothing is locked here, so calls must come one at a time.
 */
#include "cli/terminal_output.h"

#include <cmath>

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string KiB(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  return text;
}

}  // namespace

TerminalOutput::TerminalOutput(std::FILE* out, Options options, std::function<uint64_t()> bytes_sent,
                               Clock clock)
    : out_(out), options_(options), bytes_sent_(std::move(bytes_sent)), clock_(std::move(clock)) {}

std::string TerminalOutput::BarText(uint64_t sent, uint64_t total, double seconds, int width) {
  // Keeps the filled part within the width and total - sent from wrapping below zero. With 1024 of
  // 4096 bytes after 2 seconds and a width of 20, 5 cells are filled and the text says 25%, 0.5
  // KiB/s and 0:06 left.
  if (sent > total) sent = total;
  const double share = total == 0 ? 1.0 : static_cast<double>(sent) / static_cast<double>(total);
  const int filled = static_cast<int>(share * width);
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(width - filled), '.') + "]";
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(share * 100));
  std::string text = bar + " " + percent + "  " + KiB(sent) + " / " + KiB(total);
  // Nothing sent would make the rate zero and the time left a division by it.
  if (seconds > 0.5 && sent > 0) {
    const double rate = static_cast<double>(sent) / seconds;
    const auto left = static_cast<long>(std::lround(static_cast<double>(total - sent) / rate));
    char tail[64];
    std::snprintf(tail, sizeof tail, "  %.1f KiB/s  %ld:%02ld left", rate / 1024.0, left / 60, left % 60);
    text += tail;
  }
  return text;
}

void TerminalOutput::ClearBar() {
  if (!bar_shown_) return;
  std::fputs("\r\033[K", out_);
  bar_shown_ = false;
}

void TerminalOutput::DrawBar(bool force) {
  if (!options_.terminal || options_.quiet || !blocks_started_) return;
  const auto now = clock_();
  // The limit holds only while a bar is on the screen; one that was cleared comes back at once.
  if (!force && bar_shown_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  // Frames carry 10 bytes of framing per 1024 of image.
  const uint64_t wire = bytes_sent_() - transfer_start_bytes_;
  // Takes the framing off the count: 2068 bytes on the wire are 2048 of the image.
  const uint64_t sent = wire * 1024 / 1034;
  const double seconds = std::chrono::duration<double>(now - transfer_start_).count();
  ClearBar();
  std::fputs(BarText(sent, options_.image_size, seconds).c_str(), out_);
  std::fflush(out_);
  bar_shown_ = true;
}

void TerminalOutput::Print(const std::string& line) {
  ClearBar();
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
  DrawBar(true);
}

void TerminalOutput::OnEvent(RecordingFeedback::Event event, const std::string& text, int value) {
  switch (event) {
    case RecordingFeedback::Event::LogLine: {
      // A line replaces the last one only after that one was deleted and when it comes with the
      // same index.
      const bool replaces = options_.terminal && pending_replace_ && value == last_log_index_;
      pending_replace_ = false;
      last_log_index_ = value;
      // Cleared before Print runs, so no bar is drawn again below a closing line. The texts are
      // matched letter for letter, spelling included.
      if (text.starts_with("Transmitted:") || text == "Transfer teminated by user" ||
          text == "Error was detected, terminated..") {
        blocks_started_ = false;
      }
      if (options_.quiet) return;
      if (replaces) {
        // The erase counter rewrites its own line instead of filling the screen.
        ClearBar();
        // Goes up one row and erases it. The bar has to be cleared first, since the cursor stands
        // on the bar's row, just below the old line.
        std::fputs("\033[1A\r\033[K", out_);
      }
      Print(text);
      last_line_replaceable_ = text.starts_with("Erasing ") || text == " ";
      return;
    }
    case RecordingFeedback::Event::DeleteLogLine:
      // Only the erase wait deletes the line it has just written; other
      // deletions keep the log short and need nothing on a terminal.
      pending_replace_ = value == last_log_index_ && last_line_replaceable_;
      return;
    case RecordingFeedback::Event::Status:
      if (!blocks_started_ && text.starts_with("Host -> GPS sent: ")) {
        // The first block goes out: the bar's rate and time left count from here,
        // after the size frame and the erase wait of the legacy form.
        blocks_started_ = true;
        transfer_start_ = clock_();
        transfer_start_bytes_ = bytes_sent_();
      }
      DrawBar(false);
      return;
    case RecordingFeedback::Event::Progress:
      DrawBar(false);
      return;
    case RecordingFeedback::Event::Repaint:
      return;
  }
}

void TerminalOutput::Note(const std::string& text) {
  // The note now stands below the last log line, so going up one row to replace that line would
  // erase the note instead.
  last_line_replaceable_ = false;
  pending_replace_ = false;
  Print(text);
}

void TerminalOutput::Finish() {
  // Cleared first, so a line printed later does not bring the bar back.
  blocks_started_ = false;
  ClearBar();
  std::fflush(out_);
}
