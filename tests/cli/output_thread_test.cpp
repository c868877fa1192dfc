#include "cli/output_thread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A write that waits until the test lets it go: an output nobody reads.
class StalledWrite {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void WaitEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST(OutputThread, PostsNeverWaitForAStalledOutputAndRunInOrder) {
  StalledWrite stalled;
  std::vector<std::string> written;  // touched by the output thread only, until Finish
  OutputThread output;
  output.Post([&] {
    stalled.Wait();
    written.push_back("first");
  });
  stalled.WaitEntered();
  // The output is stuck in its first write; the poster goes on regardless.
  for (int i = 0; i < 10000; ++i) {
    output.Post([&written, i] { written.push_back(std::to_string(i)); });
  }
  stalled.Release();
  output.Finish();

  ASSERT_EQ(written.size(), 10001u);
  EXPECT_EQ(written.front(), "first");
  for (int i = 0; i < 10000; ++i) EXPECT_EQ(written[static_cast<size_t>(i) + 1], std::to_string(i));

  // After Finish a post runs at once, on the poster's thread.
  output.Post([&] { written.push_back("late"); });
  EXPECT_EQ(written.back(), "late");
}

}  // namespace
