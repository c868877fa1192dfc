/*
 * Builds the summary of several uploads as aligned text lines and leaves the printing to the
 * caller. It first collects the rows as text, heading included, then takes the widest cell of each
 * column, then pads the cells to it.
 */
#include "cli/report/fleet_summary.h"

#include <algorithm>
#include <cstdio>

#include "cli/report/event_text.h"

std::vector<std::string> SummaryTable(const std::vector<FleetReport::Result>& results, bool search_all) {
  struct Row {
    std::string port, answer, outcome, bytes, time;
  };
  std::vector<Row> rows{{"PORT", "RECEIVER", "OUTCOME", "BYTES", "TIME"}};
  for (const FleetReport::Result& result : results) {
    // The heading is already in place, so it remains even when every result is left out.
    if (search_all && result.outcome == UploadOutcome::NoReceiver) continue;
    // Rounded to the nearest second: 89.6 becomes 90 and is shown as 1:30.
    const auto seconds = static_cast<long>(result.seconds + 0.5);
    char time[32];
    std::snprintf(time, sizeof time, "%ld:%02ld", seconds / 60, seconds % 60);
    rows.push_back({result.port, result.answer.empty() ? "-" : result.answer,
                    OutcomeText(result.outcome),
                    std::to_string(result.bytes_sent), time});
  }
  // Time is the last column and needs no width. Bytes are padded on the left, so their digits line
  // up.
  size_t widths[4] = {0, 0, 0, 0};
  for (const Row& row : rows) {
    widths[0] = std::max(widths[0], row.port.size());
    widths[1] = std::max(widths[1], row.answer.size());
    widths[2] = std::max(widths[2], row.outcome.size());
    widths[3] = std::max(widths[3], row.bytes.size());
  }
  std::vector<std::string> lines;
  for (const Row& row : rows) {
    auto padded = [](std::string text, size_t width) {
      text.resize(width, ' ');
      return text + "  ";
    };
    std::string bytes = std::string(widths[3] - row.bytes.size(), ' ') + row.bytes;
    lines.push_back(padded(row.port, widths[0]) + padded(row.answer, widths[1]) +
                    padded(row.outcome, widths[2]) + bytes + "  " + row.time);
  }
  return lines;
}
