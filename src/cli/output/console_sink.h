#pragma once

#include <cstdint>
#include <string>

// Where the command line's output goes, one call at a time (the output
// thread makes them so).
class ConsoleSink {
 public:
  // What a live line stands for: a progress bar, redrawn in place and gone
  // when the transfer ends, or a counter whose last value stays as a line.
  enum class Live { Bar, Counter };

  virtual ~ConsoleSink() = default;
  // A line of text; `replaces_previous`: it takes the place of the line
  // written just before (a count that moves on).
  virtual void Line(const std::string& text, bool replaces_previous) = 0;
  // The live line's new text.
  virtual void ShowLive(Live kind, const std::string& text) = 0;
  // `count` lines were left out because the output did not keep up.
  virtual void Skipped(uint64_t count) = 0;
  // The live line is settled; everything is out.
  virtual void Finish() = 0;
};
