#include "cli/output/json_output.h"

#include "cli/output/json_line.h"

void JsonOutput::Line(const std::string& text, bool) {
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  // A program follows the uploads as they go: on a pipe each line would
  // otherwise wait in the buffer with some forty others.
  std::fflush(out_);
}

void JsonOutput::Skipped(uint64_t count) {
  Line(JsonLine().Add("event", "lines_left_out").Add("count", count).Text(), false);
}
