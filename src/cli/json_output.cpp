/*
 * Puts each text on a line of its own and reports dropped lines as a JSON event.
 */
#include "cli/json_output.h"

#include "cli/json_line.h"

void JsonOutput::Line(const std::string& text, bool) {
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
}

void JsonOutput::Skipped(uint64_t count) {
  Line(JsonLine().Add("event", "lines_left_out").Add("count", count).Text(), false);
}
