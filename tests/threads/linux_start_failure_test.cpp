// A start that cannot make its worker: the system out of descriptors (each
// worker's stop signal needs one), which a run over every port can reach.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "support/test_link.h"
#include "upload/upload_control.h"

namespace {

using namespace std::chrono_literals;

// Lowers the descriptor limit to the descriptors open now, so that the next
// one cannot be made; puts it back when it goes.
class NoMoreDescriptors {
 public:
  NoMoreDescriptors() {
    // The sanitizers check a thrown system error's type once and need a
    // descriptor for it: done now, while there are descriptors.
    try {
      throw std::system_error(EMFILE, std::generic_category(), "warm-up");
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()), "");
    }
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

}  // namespace
