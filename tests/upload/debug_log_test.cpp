#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upload/debug_log.h"

namespace {

// Records what a view is told, and keeps its own copy of the lines from
// those changes alone: a view that follows the changes shows the log.
class ViewCopy : public DebugLog::View {
 public:
  void LineAdded(const std::string& line) override { lines.push_back(line); }
  void LastLineReplaced(const std::string& line) override { lines.back() = line; }
  void LinesRemoved(size_t first, size_t count) override {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                lines.begin() + static_cast<std::ptrdiff_t>(first + count));
    removals.push_back({first, count});
  }
  std::vector<std::string> lines{""};
  std::vector<std::pair<size_t, size_t>> removals;
};

TEST(DebugLog, StartsWithOneEmptyLineAndTheEraseCountTakesTheLastLinesPlace) {
  DebugLog log;
  ViewCopy view;
  log.SetView(&view);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{""});
  log.Add("Host -> $6A");
  log.Add(" ");
  log.ReplaceLast("Erasing 1");
  log.ReplaceLast("Erasing 2");
  const std::vector<std::string> expected{"", "Host -> $6A", "Erasing 2"};
  EXPECT_EQ(log.Lines(), expected);
  EXPECT_EQ(view.lines, expected);
}

// A transfer of `blocks` full blocks after `before` lines of search and
// handshake: each block adds its reply line, then its BlockReplied.
struct TrimCase {
  size_t before;
  size_t blocks;
  std::vector<std::pair<size_t, size_t>> removals;  // (first, count) in order
  size_t lines_after;
};

class DebugLogBound : public ::testing::TestWithParam<TrimCase> {};

TEST_P(DebugLogBound, KeepsTheTransferShortAndTheLinesBeforeIt) {
  const TrimCase& c = GetParam();
  DebugLog log;
  ViewCopy view;
  log.SetView(&view);
  for (size_t i = 0; i < c.before; ++i) log.Add("search " + std::to_string(i));
  log.Take(TransferStarted{c.blocks * 1024, umStandard});
  for (size_t i = 0; i < c.blocks; ++i) {
    log.Add("GPS -> Host: (8E 0 1 8E 0 2 ) " + std::to_string(i));
    log.Take(BlockReplied{static_cast<uint32_t>(i)});
  }
  EXPECT_EQ(view.removals, c.removals);
  EXPECT_EQ(log.Lines().size(), c.lines_after);
  EXPECT_EQ(view.lines, log.Lines());
  // The search lines are all there, and the newest reply is the last line.
  for (size_t i = 0; i < c.before; ++i) EXPECT_EQ(log.Lines()[1 + i], "search " + std::to_string(i));
  if (c.blocks > 0) {
    EXPECT_EQ(log.Lines().back(), "GPS -> Host: (8E 0 1 8E 0 2 ) " + std::to_string(c.blocks - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebugLogBound,
    ::testing::Values(
        // 200 lines is still within the bound.
        TrimCase{9, 190, {}, 200},
        // The 201st line: the last 50 lines less the newest 10 go.
        TrimCase{9, 191, {{151, 40}}, 161},
        // It grows back to 201, and is cut again.
        TrimCase{9, 231, {{151, 40}, {151, 40}}, 161},
        // A search that filled most of the log keeps every line: only the
        // transfer's lines inside the window go, one at a time here.
        TrimCase{195, 15, {{196, 1}, {196, 1}, {196, 1}, {196, 1}, {196, 1}}, 206},
        // So many search lines that the window holds no transfer line but
        // the newest 10: nothing can go.
        TrimCase{250, 10, {}, 261}));

TEST(DebugLog, ANewTransferStartsItsOwnWindow) {
  DebugLog log;
  log.Take(TransferStarted{1024, umStandard});
  log.Add("GPS -> Host: first run");
  log.Take(BlockReplied{0});
  for (int i = 0; i < 300; ++i) log.Add("search of the second run");
  log.Take(TransferStarted{2048, umStandard});
  log.Add("GPS -> Host: second run");
  log.Take(BlockReplied{0});
  // The second run's search lines are before its transfer: none of them go.
  EXPECT_EQ(log.Lines().size(), 303u);
}

}  // namespace
