/*
 * Keeps the log's lines and tells the view after each change. TransferStarted arms a mark, the
 * next BlockReplied sets it at the newest line, and longer logs are then cut between that mark and
 * the newest lines.
 */
#include "upload/debug_log.h"

#include <algorithm>

void DebugLog::Add(const std::string& line) {
  lines_.push_back(line);
  if (view_ != nullptr) view_->LineAdded(line);
}

void DebugLog::ReplaceLast(const std::string& line) {
  lines_.back() = line;
  if (view_ != nullptr) view_->LastLineReplaced(line);
}

void DebugLog::Take(const UploadEvent& event) {
  if (std::holds_alternative<TransferStarted>(event)) {
    transfer_begins_ = true;
    return;
  }
  if (!std::holds_alternative<BlockReplied>(event)) return;
  const size_t count = lines_.size();
  if (transfer_begins_) {
    // The first block's reply is the transfer's first line: the erase
    // count and everything before it stay.
    transfer_begins_ = false;
    first_transfer_line_ = count - 1;
  }
  if (count <= kLimit) return;
  const size_t from = std::max(count - kWindow, first_transfer_line_);
  const size_t to = count - kKeepRecent;
  if (from >= to) return;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from),
               lines_.begin() + static_cast<std::ptrdiff_t>(to));
  if (view_ != nullptr) view_->LinesRemoved(from, to - from);
}
