// A start that cannot make its worker, and a stop when the system has run
// out: of descriptors (each stop signal needs one), which a run over every
// port can reach, or of threads.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "domain/upload_context.h"
#include "support/parking.h"
#include "support/test_link.h"
#include "upload/upload_control.h"
#include "upload/upload_fleet.h"

namespace {

using namespace std::chrono_literals;

// Lowers the descriptor limit to the descriptors open now, so that the next
// one cannot be made; puts it back when it goes.
class NoMoreDescriptors {
 public:
  NoMoreDescriptors() {
    // The sanitizers check each thrown type once and need a descriptor for
    // it (a system error at the start, the stop's unwinding of the worker):
    // done now, while there are descriptors.
    WarmUp(std::system_error(EMFILE, std::generic_category(), "warm-up"));
    WarmUp(UploadStopped());
    WarmUp(LineBroken());
    getrlimit(RLIMIT_NOFILE, &saved_);
    // The lowest free descriptor: every one below it is in use.
    const int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest_free < 0) return;
    close(lowest_free);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
    lowered_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~NoMoreDescriptors() { Restore(); }
  void Restore() {
    if (lowered_) setrlimit(RLIMIT_NOFILE, &saved_);
    lowered_ = false;
  }
  bool lowered() const { return lowered_; }

 private:
  template <typename Error>
  static void WarmUp(const Error& thrown) {
    try {
      throw thrown;
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()), "");
    }
  }

  rlimit saved_{};
  bool lowered_ = false;
};

TEST(Worker, AStartThatCannotMakeItsWorkerLeavesTheUploadIdleAndSaysSo) {
  TestLink link;  // no port: a run that starts ends in the search
  {
    // An earlier run, which also lets the sanitizers learn the types this
    // path reports through while descriptors are still there. Its control
    // goes with its worker and the worker's descriptor.
    UploadControl earlier(link.state, link.clock, link.feedback, link.settings);
    ASSERT_TRUE(earlier.StartUpload());
    ASSERT_TRUE(earlier.WaitIdle(10s));
    ASSERT_EQ(link.state.LastOutcome, UploadOutcome::NoReceiver);
  }
  UploadControl control(link.state, link.clock, link.feedback, link.settings);

  bool started = true;
  {
    NoMoreDescriptors limit;
    ASSERT_TRUE(limit.lowered());
    started = control.StartUpload();
  }
  EXPECT_FALSE(started);
  EXPECT_TRUE(link.state.UploadIdle);
  EXPECT_TRUE(control.WaitIdle(0ms));
  const std::string message = link.feedback.LastLogLine();
  EXPECT_EQ(message.rfind("Cannot start the upload: ", 0), 0u) << message;
  EXPECT_EQ(link.feedback.Status(), message);
  // No run took place: the earlier run's outcome stands.
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::NoReceiver);

  // Terminate finds nothing running and does nothing.
  const auto log = link.feedback.Log();
  control.StopUpload();
  EXPECT_EQ(link.feedback.Log(), log);

  // With descriptors again, the next Send starts a run as usual.
  EXPECT_TRUE(control.StartUpload());
  ASSERT_TRUE(control.WaitIdle(10s));
  EXPECT_EQ(link.feedback.LastLogLine(), "Cannot establish connection with GPS");
}

const Bytes kEndFrame{0x5B, 0, 0, 0, 0, 0x5D};

bool EndsWithEndFrame(const ScriptedDevice& device) {
  const Bytes wire = device.Wire();
  return wire.size() >= 6 && Bytes(wire.end() - 6, wire.end()) == kEndFrame;
}

// A run held in its search, on COM1.
struct HeldRun {
  VirtualClock clock{5000};
  ScriptedDevice device{clock};
  TestFeedback feedback;
  SettingsModel settings;
  UploadState state{device};
  Parking parking;
  HeldRun() {
    device.AddPort("COM1");
    device.before_read = [this](const StopSignal* stop) { parking.Hold(stop); };
  }
};

// The stop makes nothing that can fail: with no descriptor left, the
// receiver still gets its end frame and the upload becomes idle.
TEST(Worker, ATerminateWithNoDescriptorLeftStillSendsTheEndFrame) {
  {
    // A whole run first: the sanitizers learn the types of the worker's
    // thread and the stop's timer, which end in the stop, while there are
    // descriptors.
    TestLink link;
    UploadControl earlier(link.state, link.clock, link.feedback, link.settings);
    ASSERT_TRUE(earlier.StartUpload());
    ASSERT_TRUE(earlier.WaitIdle(10s));
  }
  HeldRun run;
  UploadControl control(run.state, run.clock, run.feedback, run.settings);
  ASSERT_TRUE(control.StartUpload());
  run.parking.WaitParked();
  const size_t wire_before = run.device.Wire().size();
  {
    NoMoreDescriptors limit;
    ASSERT_TRUE(limit.lowered());
    control.StopUpload();
  }
  EXPECT_EQ(run.device.Wire().size(), wire_before + kEndFrame.size());
  EXPECT_TRUE(EndsWithEndFrame(run.device));
  EXPECT_EQ(run.feedback.LastLogLine(), "Transfer teminated by user");
  EXPECT_TRUE(run.state.UploadIdle);
  EXPECT_TRUE(control.WaitIdle(0ms));
}

// The same with no thread left, for a run of several whose stops go side
// by side: each receiver still gets its end frame. Threads are counted per
// user, and root's are not limited: the child that runs out of them is
// another user.
TEST(Worker, ATerminateWithNoThreadLeftStillSendsEveryEndFrame) {
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Everything made here is gone before the child ends (its threads joined).
    const auto run = []() -> int {
      HeldRun first;
      HeldRun second;
      UploadFleet fleet({{first.state, first.clock, first.feedback, first.settings},
                         {second.state, second.clock, second.feedback, second.settings}});
      if (!fleet.Start()) return 10;
      first.parking.WaitParked();
      second.parking.WaitParked();
      if (geteuid() == 0 && setuid(65534) != 0) return 11;
      const rlimit none{1, 1};
      if (setrlimit(RLIMIT_NPROC, &none) != 0) return 12;
      // Shows that the limit holds here.
      try {
        std::thread probe([] {});
        probe.join();
        return 13;
      } catch (const std::system_error&) {
      }
      fleet.Stop();
      for (HeldRun* held : {&first, &second}) {
        if (!EndsWithEndFrame(held->device)) return 20;
        if (held->feedback.LastLogLine() != "Transfer teminated by user") return 21;
        if (!held->state.UploadIdle) return 22;
      }
      return 0;
    };
    _exit(run());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
