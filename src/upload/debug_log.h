#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "domain/upload_event.h"

// The debug log as a window shows it: one empty line to start with, a line
// per message, the erase count in place of the line before it, and a bound
// while blocks go out: once the log holds more than 200 lines after a full
// block's reply, the older lines of this transfer among the last 50 are
// removed, keeping the newest 10. Lines from before the transfer (search,
// handshake, erase) are never removed. Front ends that keep every line (a
// log file) do not use this.
class DebugLog {
 public:
  // A view that shows the log line for line hears of every change.
  class View {
   public:
    virtual ~View() = default;
    virtual void LineAdded(const std::string& line) = 0;
    virtual void LastLineReplaced(const std::string& line) = 0;
    virtual void LinesRemoved(size_t first, size_t count) = 0;
  };

  static constexpr size_t kLimit = 200;
  static constexpr size_t kWindow = 50;
  static constexpr size_t kKeepRecent = 10;

  DebugLog() = default;
  void SetView(View* view) { view_ = view; }

  void Add(const std::string& line);
  void ReplaceLast(const std::string& line);
  // The upload's events: a transfer's start and each full block's reply.
  void Take(const UploadEvent& event);

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_{std::string()};
  View* view_ = nullptr;
  bool transfer_begins_ = false;
  size_t first_transfer_line_ = 0;
};
