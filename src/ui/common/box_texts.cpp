/*
 * Builds the long texts of two message boxes from lists of lines. Both go through one helper that
 * adds the line ends, so the wording is changed by editing list entries, without writing any line
 * break by hand.
 */
#include "ui/common/box_texts.h"

#include <initializer_list>

namespace {

// The line end follows each entry instead of standing between entries: {"a", ""} gives
// "a\r\n\r\n", so an empty entry shows as a blank line, and an empty list gives an empty string.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

}  // namespace

std::string InformationText() {
  return Lines({
      "Upload detailed maps and basemaps via Serial port (RS232) to GPS receiver",
      "",
      "map330, SporTrak Map/Pro, Meridian GPS (Green/Yellow), Meridian (Gold, Platinum, Color)",
      "",
      "If communication with GPSR can not be established turn off NMEA, or try several times",
      "",
      "Written by the gpsupload developers; how to reach them is in README.md",
      "February 2004",
      "Help and questions: see README.md, which comes with this program",
  });
}

std::string RepairText() {
  // Neighbouring literals with no comma between them join into one line, as where "then select "
  // meets "and confirm". A comma added there would split the line; one dropped elsewhere would
  // merge two.
  return Lines({
      "This is to repair GPSR if it cannot be turned on properly.",
      "",
      "1. Enter manually to upload mode by:",
      "Either one of the methods:",
      "a) With the receiver switched off, hold two of its keys down together and tap the power key;",
      "    after a couple of seconds a small box with a two-digit number comes up: let the keys go;",
      "    change the number to the receiver's two-digit service code and confirm it, then select "
      "and confirm the type of map to upload.",
      "or",
      "b) From the receiver's menu, a short sequence of key presses opens a small window with numbers;",
      "    select the same two-digit code with the arrow keys and confirm it, then select and "
      "confirm the type of map to upload.",
      "",
      "Which keys and which code: see the questions and answers and the description of the "
      "receiver's hidden menus; README.md says where to find them.",
      "",
      "",
      "",
      "Press OK when done",
  });
}
