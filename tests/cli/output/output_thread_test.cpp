#include "cli/output/output_thread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A sink that records what reaches it and can be made to stall in a write,
// as an output nobody reads would.
class StallingSink : public ConsoleSink {
 public:
  void Line(const std::string& text, bool replaces) override {
    Stall();
    written.push_back((replaces ? "~" : "") + text);
  }
  void ShowLive(Live kind, const std::string& text) override {
    Stall();
    written.push_back((kind == Live::Bar ? "bar " : "count ") + text);
  }
  void Skipped(uint64_t count) override { written.push_back("skipped " + std::to_string(count)); }
  void Finish() override { written.push_back("finish"); }

  void StallNextWrite() {
    std::lock_guard lock(mutex_);
    stall_ = true;
  }
  void WaitStalled() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stalled_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    stall_ = false;
    changed_.notify_all();
  }

  std::vector<std::string> written;  // touched by the output thread only, until Finish

 private:
  void Stall() {
    std::unique_lock lock(mutex_);
    if (!stall_) return;
    stalled_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !stall_; });
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stall_ = false;
  bool stalled_ = false;
};

TEST(OutputThread, PostsNeverWaitForAStalledOutputAndKeepTheirOrder) {
  StallingSink sink;
  sink.StallNextWrite();
  OutputThread output(sink);
  output.PostLine("first");
  sink.WaitStalled();
  // The output is stuck in its first write; the poster goes on regardless.
  output.PostLine("a");
  output.PostLive(ConsoleSink::Live::Counter, "1");
  output.PostLine("b");
  sink.Release();
  output.Finish();
  EXPECT_EQ(sink.written, (std::vector<std::string>{"first", "a", "count 1", "b", "finish"}));

  // After Finish a post goes to the sink at once, on the poster's thread.
  output.PostLine("late");
  EXPECT_EQ(sink.written.back(), "late");
}

TEST(OutputThread, WhatWaitsIsBoundedWhateverIsPosted) {
  StallingSink sink;
  sink.StallNextWrite();
  OutputThread output(sink, 100);
  output.PostLine("first");
  sink.WaitStalled();

  // A counter that moves a million times, a bar, and a line that replaces
  // itself as often: one entry each.
  for (int i = 1; i <= 1'000'000; ++i) output.PostLive(ConsoleSink::Live::Counter, std::to_string(i));
  EXPECT_EQ(output.Waiting(), 1u);
  output.PostLine(" ");
  for (int i = 1; i <= 1000; ++i) output.PostLine("Erasing " + std::to_string(i), true);
  for (int i = 0; i <= 1000; ++i) output.PostLive(ConsoleSink::Live::Bar, std::to_string(i));
  EXPECT_EQ(output.Waiting(), 3u);
  // Plain lines beyond the bound are counted, not kept.
  for (int i = 0; i < 100'000; ++i) output.PostLine("line " + std::to_string(i));
  EXPECT_LE(output.Waiting(), 3u + 100u + 1u);
  sink.Release();
  output.Finish();

  std::vector<std::string> expected{"first", "count 1000000", "Erasing 1000", "bar 1000"};
  for (int i = 0; i < 99; ++i) expected.push_back("line " + std::to_string(i));
  expected.push_back("skipped " + std::to_string(100'000 - 99));
  expected.push_back("finish");
  EXPECT_EQ(sink.written, expected);
}

TEST(OutputThread, FramesPastTheBoundAddOneCountAndOneBarNoMatterHowMany) {
  StallingSink sink;
  sink.StallNextWrite();
  OutputThread output(sink, 100);
  output.PostLine("first");
  sink.WaitStalled();

  // An upload into an output that has stopped: each frame's log line, then
  // the bar. Past the bound, the frames' lines are counted and their bar
  // updates replace the one waiting since the last line kept, whatever
  // comes between the two.
  constexpr int kFrames = 100'000;
  for (int i = 0; i < kFrames; ++i) {
    output.PostLine("GPS -> Host: " + std::to_string(i));
    output.PostLive(ConsoleSink::Live::Bar, std::to_string(i));
  }
  EXPECT_EQ(output.Waiting(), 2u * 100u + 1u);
  // The final status is never the line left out.
  output.PostFinalLine("status: Transmitted:102402 bytes");
  sink.Release();
  output.Finish();

  std::vector<std::string> expected{"first"};
  for (int i = 0; i < 99; ++i) {
    expected.push_back("GPS -> Host: " + std::to_string(i));
    expected.push_back("bar " + std::to_string(i));
  }
  expected.push_back("GPS -> Host: 99");
  expected.push_back("bar " + std::to_string(kFrames - 1));
  expected.push_back("skipped " + std::to_string(kFrames - 100));
  expected.push_back("status: Transmitted:102402 bytes");
  expected.push_back("finish");
  EXPECT_EQ(sink.written, expected);
}

// An upload's progress into an output that has stopped: each step is kept
// until its backlog is reached; past it the newest replaces the last one
// waiting, with the count of those it replaced just before it.
TEST(OutputThread, ProgressIsThinnedOnlyPastItsBacklogAndTheNewestArrives) {
  StallingSink sink;
  sink.StallNextWrite();
  OutputThread output(sink, 100, 4);
  output.PostLine("first");
  sink.WaitStalled();

  for (int i = 1; i <= 100'000; ++i) output.PostProgress("block " + std::to_string(i), 0);
  EXPECT_EQ(output.Waiting(), 4u);
  output.PostKeptLine("ended", 0);
  // Another upload below its backlog loses nothing.
  for (int i = 1; i <= 4; ++i) output.PostProgress("other " + std::to_string(i), 1);
  sink.Release();
  output.Finish();

  EXPECT_EQ(sink.written,
            (std::vector<std::string>{"first", "block 1", "block 2", "block 3", "skipped 99996", "block 100000",
                                      "ended", "other 1", "other 2", "other 3", "other 4", "finish"}));
}

// A line of an upload comes after all of its earlier progress: a newer step
// never takes the place of one that waits before the upload's last line.
// Other uploads' lines do not hold it back.
TEST(OutputThread, AThinnedUploadsLinesKeepTheirOrder) {
  StallingSink sink;
  sink.StallNextWrite();
  OutputThread output(sink, 100, 1);
  output.PostLine("first");
  sink.WaitStalled();

  output.PostProgress("a1", 0);
  output.PostProgress("b1", 1);
  output.PostProgress("a2", 0);
  output.PostKeptLine("a found", 0);
  output.PostProgress("a3", 0);
  output.PostProgress("b2", 1);
  output.PostLine("a log", false, 0);
  output.PostLine("no one's log");
  output.PostProgress("a4", 0);
  output.PostProgress("a5", 0);
  output.PostKeptLine("a ended", 0);
  sink.Release();
  output.Finish();

  EXPECT_EQ(sink.written,
            (std::vector<std::string>{"first", "skipped 1", "a2", "skipped 1", "b2", "a found", "a3", "a log",
                                      "no one's log", "skipped 1", "a5", "a ended", "finish"}));
}

// Whatever waits, and however many plain lines are left out around them,
// kept lines all go out in the order posted; nor do they use up the plain
// lines' bound (a thousand receivers found at once leave room for the log).
TEST(OutputThread, KeptLinesAreNeverLeftOutNorCrowdOutPlainLines) {
  StallingSink sink;
  sink.StallNextWrite();
  OutputThread output(sink, 10);
  output.PostLine("first");
  sink.WaitStalled();

  std::vector<std::string> expected{"first"};
  for (int i = 0; i < 5000; ++i) {
    output.PostKeptLine("kept " + std::to_string(i), static_cast<OutputThread::Source>(i));
    output.PostLine("log " + std::to_string(i));
    expected.push_back("kept " + std::to_string(i));
    if (i < 10) {
      expected.push_back("log " + std::to_string(i));
    } else {
      expected.push_back("skipped 1");
    }
  }
  sink.Release();
  output.Finish();
  expected.push_back("finish");
  EXPECT_EQ(sink.written, expected);
}

}  // namespace
