// The one wait for many lines, on real pipes: a handle number the system gives again
// after a close must still be waited on, by whichever owner has it now.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "event_loop.h"

namespace gpsupload::sim {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe MakePipe() {
  int ends[2];
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  return {ends[0], ends[1]};
}

std::vector<EventLoop::Ready> WaitBriefly(EventLoop& loop) {
  std::vector<EventLoop::Ready> ready;
  EXPECT_TRUE(loop.Wait(std::chrono::nanoseconds(50ms), ready));
  return ready;
}

TEST(EventLoop, AHandleNumberGivenAgainIsWaitedOnForItsNewOwner) {
  std::string error;
  auto loop = EventLoop::Create(error);
  ASSERT_TRUE(loop) << error;

  // Owner 0's connection closes and the next one gets the same number: the same
  // events, a new serial.
  Pipe first = MakePipe();
  const Watch first_watch{first.read_end, kReadable, 1};
  loop->Update(0, {&first_watch, 1});
  close(first.read_end);
  close(first.write_end);
  Pipe second = MakePipe();
  ASSERT_EQ(second.read_end, first.read_end) << "the system gave another number; the case is not made";
  const Watch second_watch{second.read_end, kReadable, 2};
  loop->Update(0, {&second_watch, 1});
  ASSERT_EQ(write(second.write_end, "x", 1), 1);
  auto ready = WaitBriefly(*loop);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].owner, 0u);
  EXPECT_EQ(ready[0].watch.serial, 2u);
  EXPECT_NE(ready[0].watch.events & kReadable, 0u);
  char byte = 0;
  ASSERT_EQ(read(second.read_end, &byte, 1), 1);

  // Now it closes and owner 1 is given the number; owner 0, updated after, no longer
  // lists it and must not take it from owner 1.
  close(second.read_end);
  close(second.write_end);
  Pipe third = MakePipe();
  ASSERT_EQ(third.read_end, first.read_end);
  const Watch third_watch{third.read_end, kReadable, 1};
  loop->Update(1, {&third_watch, 1});
  loop->Update(0, {});
  ASSERT_EQ(write(third.write_end, "y", 1), 1);
  ready = WaitBriefly(*loop);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].owner, 1u);

  // Input held back (no events asked for): the wait passes it over.
  const Watch held{third.read_end, 0, 1};
  loop->Update(1, {&held, 1});
  EXPECT_TRUE(WaitBriefly(*loop).empty());
  close(third.read_end);
  close(third.write_end);
}

}  // namespace
}  // namespace gpsupload::sim
