#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "upload/upload_control.h"
#include "support/test_link.h"

namespace {

using Messages = std::vector<std::string>;
using namespace std::chrono_literals;

const Bytes kEndFrame{0x5B, 0, 0, 0, 0, 0x5D};

// Holds the worker inside one of its blocking steps until it is stopped,
// the way a real read or pause would hold it.
class Parking {
 public:
  // On the worker: announce, then wait for the stop (nothing else ends it).
  void Hold(const StopSignal* stop) {
    {
      std::lock_guard lock(mutex_);
      ++parked_;
    }
    cv_.notify_all();
    ASSERT_NE(stop, nullptr);
    stop->Wait([] { return false; });
  }
  void WaitParked(int times = 1) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(cv_.wait_for(lock, 10s, [&] { return parked_ >= times; })) << "worker never parked";
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int parked_ = 0;
};

// Feedback whose repaint can be made to wait like a hand-over to a busy
// user-interface thread.
class HandOverFeedback : public TestFeedback {
 public:
  void RepaintLog(const StopSignal* stop) override {
    if (hold_repaint && stop != nullptr) parking.Hold(stop);
    RecordingFeedback::RepaintLog(stop);
  }
  std::atomic<bool> hold_repaint{false};
  Parking parking;
};

// Counts reads of the file name.
class CountingSettings : public SettingsModel {
 public:
  std::string FileName() override {
    ++file_name_reads;
    return SettingsModel::FileName();
  }
  std::atomic<int> file_name_reads{0};
};

struct WorkerLink {
  VirtualClock clock{5000};
  ScriptedDevice device{clock};
  HandOverFeedback feedback;
  CountingSettings settings;
  UploadState state{device};
  FakeReceiver receiver;
  std::string path;
  std::unique_ptr<UploadControl> control;

  explicit WorkerLink(size_t image_size = 5000, bool receiver_port = true) {
    if (receiver_port) device.AddPort("COM1");
    receiver.Attach(device);
    path = ::testing::TempDir() + "/worker_image_" + std::to_string(getpid()) + ".bin";
    Bytes image(image_size);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    settings.SetFileName(path);
    control = std::make_unique<UploadControl>(state, clock, feedback, settings);
  }
  ~WorkerLink() {
    control.reset();
    unlink(path.c_str());
  }
  bool Finish() { return control->WaitIdle(10s); }
  // Starts an upload and holds it in its first read (in the search); later
  // runs go through.
  void StartAndHoldInTheFirstRead() {
    device.before_read = [this, reads = 0](const StopSignal* stop) mutable {
      if (reads++ == 0) first_read.Hold(stop);
    };
    control->StartUpload();
    first_read.WaitParked();
  }
  Parking first_read;
  bool WireEndsWithEndFrame() const {
    const Bytes wire = device.Wire();
    return wire.size() >= 6 && Bytes(wire.end() - 6, wire.end()) == kEndFrame;
  }
};

TEST(Worker, AWholeUploadRunsToTheEndAndMakesTheUploadIdle) {
  WorkerLink link;
  // Seen from inside the worker: the upload may finish before this thread
  // looks again.
  std::atomic<bool> idle_while_running{false};
  link.device.before_write = [&](const StopSignal*) {
    if (link.state.UploadIdle) idle_while_running = true;
  };
  link.control->StartUpload();
  ASSERT_TRUE(link.Finish());
  EXPECT_FALSE(idle_while_running);
  EXPECT_TRUE(link.state.UploadIdle);
  EXPECT_EQ(link.feedback.LastLogLine(), "Transmitted:5002 bytes");
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::Transmitted);
  EXPECT_EQ(link.feedback.RepaintCount(), 1);
  EXPECT_TRUE(link.WireEndsWithEndFrame());
  // The port stays open at the upload speed.
  EXPECT_EQ(link.device.baud(), 115200u);

  // Terminate after the worker's own end changes nothing, the progress bar included.
  const auto log = link.feedback.Log();
  const auto progress = link.feedback.ProgressHistory();
  link.control->StopUpload();
  EXPECT_EQ(link.feedback.Log(), log);
  EXPECT_EQ(link.feedback.ProgressHistory(), progress);
}

// Beside the log, the run tells front ends what happened as typed events,
// once each and in the order of the log; the run's end comes exactly once.
TEST(Worker, EventsTellTheRunInOrderAndItsEndOnce) {
  struct Case {
    const char* name;
    std::function<void(WorkerLink&)> arrange;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"transmitted", [](WorkerLink&) {},
       {"found COM1 4800", "upload mode COM1 1", "transfer 5000 1", "block 0 1024", "block 1 2048",
        "block 2 3072", "block 3 4096", "block 4 5000", "ended Transmitted"}},
      {"no reply to block 1", [](WorkerLink& link) { link.receiver.silent_frame = 1; },
       {"found COM1 4800", "upload mode COM1 1", "transfer 5000 1", "block 0 1024", "ended ErrorReply"}},
      {"no reply to the final frame", [](WorkerLink& link) { link.receiver.silent_frame = 4; },
       {"found COM1 4800", "upload mode COM1 1", "transfer 5000 1", "block 0 1024", "block 1 2048",
        "block 2 3072", "block 3 4096", "ended NoFinalReply"}},
      {"no receiver", [](WorkerLink& link) { link.receiver.answer_version = false; },
       {"open failed COM2 1", "open failed COM3 1", "open failed COM4 1", "open failed COM5 1",
        "ended NoReceiver"}},
      {"no hello", [](WorkerLink& link) { link.receiver.send_hello = false; },
       {"found COM1 4800", "ended NoUploadMode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerLink link;
    c.arrange(link);
    link.control->StartUpload();
    ASSERT_TRUE(link.Finish());
    EXPECT_EQ(link.feedback.Events(), c.events);
    // Terminate after the end tells nothing more.
    link.control->StopUpload();
    EXPECT_EQ(link.feedback.Events(), c.events);
  }
}

TEST(Worker, ATerminatedRunEndsOnceAsTerminated) {
  WorkerLink link;
  link.StartAndHoldInTheFirstRead();
  link.control->StopUpload();
  EXPECT_EQ(link.feedback.Events(), (std::vector<std::string>{"ended Terminated"}));
}

TEST(Worker, NoReceiverEndsTheSearchWithoutAHandshake) {
  WorkerLink link;
  link.receiver.answer_version = false;
  link.control->StartUpload();
  ASSERT_TRUE(link.Finish());
  EXPECT_EQ(link.feedback.LastLogLine(), "Cannot establish connection with GPS");
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::NoReceiver);
  EXPECT_EQ(link.settings.file_name_reads, 0);
  for (const auto& write : link.device.writes()) EXPECT_EQ(write.bytes.size(), 23u);
}

TEST(Worker, AFailedHandshakeNeverReadsTheFileName) {
  WorkerLink link;
  link.receiver.send_hello = false;
  link.control->StartUpload();
  ASSERT_TRUE(link.Finish());
  EXPECT_EQ(link.feedback.LastLogLine(), "Can not set map transfer mode ");
  EXPECT_EQ(link.settings.file_name_reads, 0);
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::NoUploadMode);
  EXPECT_TRUE(link.state.UploadIdle);
}

TEST(Worker, TheFileNameIsReadAfterTheHandshake) {
  WorkerLink link(2500);
  link.settings.SetFileName("/nonexistent/changed-later.img");
  // The user picks the real file while the search runs.
  link.device.before_write = [&](const StopSignal*) {
    if (link.device.writes().size() == 1) link.settings.SetFileName(link.path);
  };
  link.control->StartUpload();
  ASSERT_TRUE(link.Finish());
  EXPECT_EQ(link.feedback.LastLogLine(), "Transmitted:2502 bytes");
  EXPECT_EQ(link.settings.file_name_reads, 1);
}

// Where the worker is held when Terminate comes.
enum class Phase { SearchRead, HandshakePause, TransferWrite, EraseRead, RepaintHandOver };

struct StopCase {
  const char* name;
  Phase phase;
};

// Names the case in test listings.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopInEachPhase : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopInEachPhase, TerminateStopsAtOnceAndCleansUp) {
  const Phase phase = GetParam().phase;
  WorkerLink link(10 * 1024);
  link.state.RepairMode = false;
  Parking parking;
  switch (phase) {
    case Phase::SearchRead:
      link.device.before_read = [&](const StopSignal* stop) { parking.Hold(stop); };
      break;
    case Phase::HandshakePause:
      link.clock.on_sleep = [&](uint32_t, const StopSignal* stop) { parking.Hold(stop); };
      break;
    case Phase::TransferWrite:
      link.device.before_write = [&, held = false](const StopSignal* stop) mutable {
        // Just before the data bytes of the third frame.
        if (!held && link.receiver.frames.size() == 2 && link.receiver.partial.size() == 7) {
          held = true;
          parking.Hold(stop);
        }
      };
      break;
    case Phase::EraseRead:
      link.settings.SetChecked(CheckControl::CheckBox3, false);
      link.settings.SetChecked(CheckControl::CheckBox4, true);
      link.settings.SetChecked(CheckControl::RadioButton1, true);
      link.receiver.legacy_erase = true;
      link.receiver.erase_ms = 100000;
      link.device.before_read = [&](const StopSignal* stop) {
        if (link.receiver.frames.size() == 1) parking.Hold(stop);
      };
      break;
    case Phase::RepaintHandOver:
      link.feedback.hold_repaint = true;
      break;
  }

  link.control->StartUpload();
  if (phase == Phase::RepaintHandOver) {
    link.feedback.parking.WaitParked();
  } else {
    parking.WaitParked();
  }
  const Messages before = link.feedback.Messages();
  const size_t wire_before = link.device.Wire().size();  // the worker is held: no writes now
  link.control->StopUpload();

  // Everything the run said before the stop, then the one message.
  Messages expected = before;
  expected.push_back("Transfer teminated by user");
  EXPECT_EQ(link.feedback.Messages(), expected);
  EXPECT_EQ(link.feedback.Status(), "Transfer teminated by user");
  EXPECT_EQ(link.feedback.Progress(), 1);
  EXPECT_TRUE(link.state.UploadIdle);
  EXPECT_FALSE(link.state.RepairMode);
  EXPECT_FALSE(link.state.ImageStream.IsOpen());
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::Terminated);
  // The end-of-transfer frame follows whatever was written, and is the last thing written.
  EXPECT_EQ(link.device.Wire().size(), wire_before + 6);
  EXPECT_TRUE(link.WireEndsWithEndFrame());
  if (phase == Phase::TransferWrite) {
    // The third frame's opener, length and address went out, then the end
    // frame: no further byte of the image.
    const Bytes wire = link.device.Wire();
    const Bytes tail(wire.end() - 13, wire.end());
    EXPECT_EQ(tail, (Bytes{0x5B, 0x02, 0x02, 0x00, 0x00, 0x00, 0x02, 0x5B, 0x00, 0x00, 0x00, 0x00, 0x5D}));
  }
  EXPECT_TRUE(link.control->WaitIdle(0ms));
}

INSTANTIATE_TEST_SUITE_P(Worker, StopInEachPhase,
                         ::testing::Values(StopCase{"SearchRead", Phase::SearchRead},
                                           StopCase{"HandshakePause", Phase::HandshakePause},
                                           StopCase{"TransferWrite", Phase::TransferWrite},
                                           StopCase{"EraseRead", Phase::EraseRead},
                                           StopCase{"RepaintHandOver", Phase::RepaintHandOver}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Worker, SendWhileRunningStopsTheOldRunBeforeTheNewSearch) {
  WorkerLink link;
  link.StartAndHoldInTheFirstRead();
  const size_t old_messages = link.feedback.Messages().size();
  link.control->StartUpload();
  ASSERT_TRUE(link.Finish());

  const Messages messages = link.feedback.Messages();
  ASSERT_GT(messages.size(), old_messages + 1);
  EXPECT_EQ(messages[old_messages], "Transfer teminated by user");
  EXPECT_EQ(messages[old_messages + 1], "Port COM1 opened");
  EXPECT_EQ(messages.back(), "Transmitted:5002 bytes");
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Transfer teminated by user"), 1);
}

TEST(Worker, RepairSetDuringARunIsClearedByItsAbortSoTheNextRunSearches) {
  WorkerLink link;
  link.StartAndHoldInTheFirstRead();
  link.state.RepairMode = true;  // the repair box answered "OK" while the run goes on
  link.control->StartUpload();   // and clicked Send
  ASSERT_TRUE(link.Finish());
  const Messages messages = link.feedback.Messages();
  // The new run searched and sent the upload command as a normal run does.
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Set detailed map upload mode"), messages.end());
  EXPECT_EQ(messages.back(), "Transmitted:5002 bytes");
}

TEST(Worker, AnOldWorkerEndingAfterAnErrorReplyDoesNotTouchTheNextRun) {
  WorkerLink link;
  link.receiver.silent_frame = 1;
  // After the error reply the old worker waits in its repaint hand-over;
  // the upload is already idle.
  link.feedback.hold_repaint = true;
  link.control->StartUpload();
  link.feedback.parking.WaitParked();
  ASSERT_TRUE(link.state.UploadIdle);
  EXPECT_EQ(link.feedback.LastLogLine(), "Error was detected, terminated..");

  // A Send in that moment: nothing to terminate, a new worker starts.
  link.feedback.hold_repaint = false;
  Parking second;
  link.device.before_read = [&](const StopSignal* stop) { second.Hold(stop); };
  link.control->StartUpload();
  second.WaitParked();
  // The old worker's last step did not make the new run look idle.
  EXPECT_FALSE(link.state.UploadIdle);
  const Messages messages = link.feedback.Messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Transfer teminated by user"), 0);
  link.control->StopUpload();
  EXPECT_EQ(link.feedback.LastLogLine(), "Transfer teminated by user");
  EXPECT_TRUE(link.state.UploadIdle);
}

TEST(Worker, TheStopAndTheWorkersOwnEndExcludeEachOther) {
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    // No port opens: the run ends by itself after a few quick steps.
    WorkerLink link(10, false);
    link.control->StartUpload();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
    link.control->StopUpload();
    ASSERT_TRUE(link.Finish());

    const Messages messages = link.feedback.Messages();
    const auto terminated = std::count(messages.begin(), messages.end(), "Transfer teminated by user");
    if (messages.back() == "Transfer teminated by user") {
      // The stop came first: the worker's own end never ran.
      EXPECT_EQ(terminated, 1);
      EXPECT_EQ(link.state.LastOutcome, UploadOutcome::Terminated);
    } else {
      // The end came first: the stop found the upload idle and did nothing.
      EXPECT_EQ(messages.back(), "Cannot establish connection with GPS");
      EXPECT_EQ(terminated, 0);
      EXPECT_EQ(link.state.LastOutcome, UploadOutcome::NoReceiver);
      EXPECT_EQ(link.feedback.Progress(), 1);
    }
    EXPECT_TRUE(link.state.UploadIdle);
  }
}

TEST(Worker, ManyStartsAndStopsLeaveNothingRunning) {
  WorkerLink link;
  std::mt19937 random(777);
  for (int round = 0; round < 300; ++round) {
    link.control->StartUpload();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
    if (round % 3 == 0) link.control->StopUpload();
  }
  link.control->StopUpload();
  ASSERT_TRUE(link.Finish());
  EXPECT_TRUE(link.state.UploadIdle);
  EXPECT_FALSE(link.state.ImageStream.IsOpen());
}

TEST(Worker, TerminateReturnsWhenTheLineTakesNoEndFrame) {
  WorkerLink link;
  link.control->SetEndFrameTimeLimit(50ms);
  Parking parking;
  std::atomic<bool> stalled{false};
  // A line that stops taking bytes: every write waits until it is given up.
  link.device.before_write = [&](const StopSignal* stop) {
    if (!stalled) return;
    ASSERT_NE(stop, nullptr);
    stop->Wait([] { return false; });
  };
  link.clock.on_sleep = [&](uint32_t, const StopSignal* stop) {
    stalled = true;
    parking.Hold(stop);
  };
  link.control->StartUpload();
  parking.WaitParked();
  const auto start = std::chrono::steady_clock::now();
  link.control->StopUpload();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(link.feedback.LastLogLine(), "Transfer teminated by user");
  EXPECT_TRUE(link.state.UploadIdle);
  EXPECT_FALSE(link.state.RepairMode);
}

TEST(Worker, EndingTheProgramWhileAnUploadRunsReturnsAtOnce) {
  WorkerLink link;
  Parking parking;
  link.clock.on_sleep = [&](uint32_t, const StopSignal* stop) { parking.Hold(stop); };
  link.control->StartUpload();
  parking.WaitParked();
  const Messages before = link.feedback.Messages();
  const auto start = std::chrono::steady_clock::now();
  link.control.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(link.feedback.Messages(), before);
}

}  // namespace
