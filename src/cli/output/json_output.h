#pragma once

#include <cstdio>

#include "cli/output/console_sink.h"

// JSON lines on a stream: each line as it is (already a JSON object), and
// a count of left-out lines as an object of its own, so that every line a
// program reads stays JSON.
class JsonOutput : public ConsoleSink {
 public:
  explicit JsonOutput(std::FILE* out) : out_(out) {}
  void Line(const std::string& text, bool replaces_previous) override;
  void ShowLive(Live, const std::string&) override {}
  void Skipped(uint64_t count) override;
  void Finish() override { std::fflush(out_); }

 private:
  std::FILE* out_;
};
