/*
 * Gathers the hex bytes of all " > " lines into one list, so a frame split over several writes
 * still compares as six tokens in a row.
 */
#include "trace_text.h"

#include <sstream>
#include <vector>

bool TraceEndsWithEndFrame(const std::string& trace) {
  std::vector<std::string> written;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const auto mark = line.find(" > ");
    if (mark == std::string::npos) continue;
    std::istringstream bytes(line.substr(mark + 3));
    for (std::string byte; bytes >> byte;) written.push_back(byte);
  }
  // Stepping back six from the end needs six elements.
  if (written.size() < 6) return false;
  return std::vector<std::string>(written.end() - 6, written.end()) ==
         std::vector<std::string>{"5B", "00", "00", "00", "00", "5D"};
}
