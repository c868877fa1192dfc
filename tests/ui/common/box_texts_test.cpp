// The information and repair boxes' texts: their fixed lines, the lines
// left to us present, the empty ones empty, every line ended by CR LF.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/common/box_texts.h"

namespace {

// Cuts the text at each CR LF and drops the pair, so "a\r\n\r\n" gives "a" and "". Whatever
// follows the last CR LF becomes one extra, marked line, which makes the line count wrong and
// shows the unended words in the failure. A lone LF does not split; it stays inside its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start != text.size()) lines.push_back("<not ended by CR LF: " + text.substr(start) + ">");
  return lines;
}

struct BoxText {
  const char* name;
  std::string text;
  size_t line_count;
  std::vector<std::pair<size_t, std::string>> fixed;  // line index, its words
  std::vector<std::pair<size_t, std::string>> begins;  // line index, how it begins
  std::vector<size_t> empty;
  std::vector<size_t> written;  // ours to word, but there
};

TEST(BoxTexts, EachLineIsWhereTheBoxNeedsIt) {
  const BoxText boxes[] = {
      {"information",
       InformationText(),
       9,
       {{0, "Upload detailed maps and basemaps via Serial port (RS232) to GPS receiver"},
        {2, "map330, SporTrak Map/Pro, Meridian GPS (Green/Yellow), Meridian (Gold, Platinum, Color)"},
        {4, "If communication with GPSR can not be established turn off NMEA, or try several times"},
        {7, "February 2004"}},
       {},
       {1, 3, 5},
       {6, 8}},
      {"repair",
       RepairText(),
       16,
       {{0, "This is to repair GPSR if it cannot be turned on properly."},
        {2, "1. Enter manually to upload mode by:"},
        {3, "Either one of the methods:"},
        {7, "or"},
        {15, "Press OK when done"}},
       {{4, "a) "}, {8, "b)"}},
       {1, 10, 12, 13, 14},
       {4, 5, 6, 8, 9, 11}},
  };
  for (const BoxText& box : boxes) {
    SCOPED_TRACE(box.name);
    const std::vector<std::string> lines = Lines(box.text);
    // Has to be an ASSERT: the loops below index lines without a bounds check.
    ASSERT_EQ(lines.size(), box.line_count) << box.text;
    for (const auto& [index, words] : box.fixed) EXPECT_EQ(lines[index], words) << index;
    // Searching backwards from position 0 can match only at the very start, so 0 means the line
    // has this prefix.
    for (const auto& [index, start] : box.begins) EXPECT_EQ(lines[index].rfind(start, 0), 0u) << lines[index];
    for (size_t index : box.empty) EXPECT_EQ(lines[index], "") << index;
    for (size_t index : box.written) {
      // Fails for an empty line and for one of spaces alone.
      EXPECT_NE(lines[index].find_first_not_of(' '), std::string::npos) << index;
    }
  }
}

}  // namespace
