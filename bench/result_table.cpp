/*
 * Gathers sections, rows and notes in one list and prints them in the order they were added.
 * Sections and notes keep their text in `figure` and carry the verdict Info, so code that walks
 * the list has to look at the kind first.
 */
#include "result_table.h"

#include <algorithm>

namespace bench {

namespace {

const char* VerdictText(ResultTable::Verdict verdict) {
  switch (verdict) {
    case ResultTable::Verdict::Info: return "";
    case ResultTable::Verdict::Pass: return "PASS";
    case ResultTable::Verdict::Fail: return "FAIL";
    case ResultTable::Verdict::NotMeasured: return "NOT MEASURED";
  }
  return "";
}

}  // namespace

std::string Fixed(double value, int decimals) {
  char text[64];
  // Rounds to the digits asked for: 0.98765 with 2 decimals gives "0.99". Text beyond 63
  // characters is cut off.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void ResultTable::Section(const std::string& title) {
  lines_.push_back({Line::Kind::Section, title, {}, {}, Verdict::Info});
}

void ResultTable::Row(const std::string& figure, const std::string& value, const std::string& goal,
                      Verdict verdict) {
  lines_.push_back({Line::Kind::Row, figure, value, goal, verdict});
}

void ResultTable::Note(const std::string& text) {
  lines_.push_back({Line::Kind::Note, text, {}, {}, Verdict::Info});
}

int ResultTable::Count(Verdict verdict) const {
  return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const Line& line) {
    // Without the test of the kind, each section and note would count as an Info row.
    return line.kind == Line::Kind::Row && line.verdict == verdict;
  }));
}

void ResultTable::Print(std::FILE* out) const {
  // The starting widths are the lengths of the headings "figure", "value" and "goal", so columns
  // of short entries still fit them.
  size_t figure_width = 6;
  size_t value_width = 5;
  size_t goal_width = 4;
  for (const Line& line : lines_) {
    // Titles and notes run across the columns, so a long one must not widen them.
    if (line.kind != Line::Kind::Row) continue;
    figure_width = std::max(figure_width, line.figure.size());
    value_width = std::max(value_width, line.value.size());
    goal_width = std::max(goal_width, line.goal.size());
  }
  const auto row = [&](const std::string& figure, const std::string& value, const std::string& goal,
                       const char* verdict) {
    // Each `*` takes its width from an int argument, hence the casts.
    std::fprintf(out, "  %-*s  %-*s  %-*s  %s\n", static_cast<int>(figure_width), figure.c_str(),
                 static_cast<int>(value_width), value.c_str(), static_cast<int>(goal_width),
                 goal.c_str(), verdict);
  };
  row("figure", "value", "goal", "verdict");
  row(std::string(figure_width, '-'), std::string(value_width, '-'), std::string(goal_width, '-'),
      "-------");
  for (const Line& line : lines_) {
    switch (line.kind) {
      case Line::Kind::Section: std::fprintf(out, "%s\n", line.figure.c_str()); break;
      case Line::Kind::Row:
        row(line.figure, line.value, line.goal, VerdictText(line.verdict));
        break;
      case Line::Kind::Note: std::fprintf(out, "      %s\n", line.figure.c_str()); break;
    }
  }
}

}  // namespace bench
