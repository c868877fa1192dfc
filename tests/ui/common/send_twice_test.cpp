// Send pressed twice in quick succession, on the real start and stop paths:
// the second ends the first run as Terminate does, and the receiver gets
// to read its end frame before the new run's search changes the line.

#include <gtest/gtest.h>

#include <algorithm>

#include "wired_window.h"

namespace {

using namespace std::chrono_literals;
using Messages = std::vector<std::string>;

class SendTwiceTest : public WiredWindowTest {};

TEST_F(SendTwiceTest, TheFirstRunGetsItsEndFrameReadBeforeTheSecondSearches) {
  // The first run is held in its handshake's first pause: its upload
  // command has gone out, the receiver may be listening at 115200.
  clock_.on_sleep = [this, held = false](uint32_t, const StopSignal* stop) mutable {
    if (held) return;
    held = true;
    parking_.Hold(stop);
  };
  Send(state_, window_);
  parking_.WaitParked();
  ASSERT_EQ(receiver_.commands_seen, 1);
  const size_t writes_before = device_.writes().size();
  const size_t events_before = device_.events().size();
  const size_t messages_before = feedback_.Messages().size();

  Send(state_, window_);
  ASSERT_TRUE(control_.WaitIdle(10s));

  // The first run's last write: the end frame, at the upload speed.
  const auto& writes = device_.writes();
  ASSERT_GT(writes.size(), writes_before);
  EXPECT_EQ(writes[writes_before].bytes, kEndFrame);
  EXPECT_EQ(writes[writes_before].baud, 115200u);
  const uint32_t end_frame_at = writes[writes_before].time;
  // The line stays as the end frame left it for the stop's margin: the new
  // search closes and opens the port no sooner.
  const auto& events = device_.events();
  const auto reopened = std::find_if(events.begin() + static_cast<long>(events_before), events.end(),
                                     [](const ScriptedDevice::Event& e) { return e.what == "close"; });
  ASSERT_NE(reopened, events.end());
  EXPECT_GE(reopened->time - end_frame_at, static_cast<uint32_t>(UploadControl::kEndFrameMargin.count()));

  // The first run ended once, as by Terminate; the second went through.
  const Messages all = feedback_.Messages();
  const Messages messages(all.begin() + static_cast<long>(messages_before), all.end());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "Transfer teminated by user");
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Transfer teminated by user"), 1);
  EXPECT_EQ(messages.back(), "Transmitted:3000 bytes");  // the file carries its trailer
}

}  // namespace
