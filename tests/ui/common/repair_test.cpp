// The repair box on the real start and stop paths: a running upload is
// never switched to the repair path, nor a repair run out of it.

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/common/repair.h"
#include "wired_window.h"

namespace {

using namespace std::chrono_literals;
using Messages = std::vector<std::string>;

class RepairTest : public WiredWindowTest {};

TEST_F(RepairTest, OkWhileASearchRunsEndsItWithItsEndFrameThenTheNewRunTakesTheRepairPath) {
  StartAndHold();  // a normal run, in its search
  const size_t wire_before = device_.Wire().size();
  const size_t old_messages = feedback_.Messages().size();
  window_.answers = {BoxAnswer::Ok};

  Repair(state_, window_);
  ASSERT_TRUE(control_.WaitIdle(10s));

  // The old run was stopped before the flag was set, and ended once with
  // its end frame; the new run never searched and never sent the command.
  ASSERT_GE(window_.steps.size(), 3u);
  EXPECT_EQ(window_.steps[1], "terminate");
  EXPECT_EQ(window_.steps[2], "send");
  const Bytes wire = device_.Wire();
  ASSERT_GE(wire.size(), wire_before + kEndFrame.size());
  EXPECT_EQ(Bytes(wire.begin() + static_cast<long>(wire_before), wire.begin() + static_cast<long>(wire_before) + 6),
            kEndFrame);
  const Messages all = feedback_.Messages();
  const Messages messages(all.begin() + static_cast<long>(old_messages), all.end());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "Transfer teminated by user");
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Transfer teminated by user"), 1);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Set  upload mode"), messages.end());
  EXPECT_EQ(std::find(messages.begin(), messages.end(), "Set detailed map upload mode"), messages.end());
  EXPECT_EQ(receiver_.commands_seen, 0);
}

TEST_F(RepairTest, CancelWhileARepairRunsLeavesItOnTheRepairPath) {
  state_.RepairMode = true;
  StartAndHold();  // the repair run, waiting for the receiver's hello
  window_.answers = {BoxAnswer::Cancel};

  Repair(state_, window_);

  EXPECT_TRUE(state_.RepairMode);
  EXPECT_FALSE(state_.UploadIdle);  // untouched: still running
  EXPECT_EQ(window_.steps.size(), 1u);  // the box only
  control_.StopUpload();
}

TEST_F(RepairTest, CancelWhileIdleClearsTheRepairPathAndOkWhileIdleStopsNothing) {
  state_.RepairMode = true;
  window_.answers = {BoxAnswer::Cancel};
  Repair(state_, window_);
  EXPECT_FALSE(state_.RepairMode);

  // With an empty name Send stops at its first check and the flag stays set
  // for the next Send.
  window_.file_name.clear();
  window_.answers = {BoxAnswer::Ok};
  window_.steps.clear();
  Repair(state_, window_);
  EXPECT_TRUE(state_.RepairMode);
  EXPECT_EQ(std::count(window_.steps.begin(), window_.steps.end(), "terminate"), 0);
  EXPECT_EQ(window_.steps.back(), "box Warning: File is not selected");
}

}  // namespace
