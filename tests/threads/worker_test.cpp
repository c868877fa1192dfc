#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "upload/upload_control.h"
#include "support/parking.h"
#include "support/test_link.h"

namespace {

using Messages = std::vector<std::string>;
using namespace std::chrono_literals;

const Bytes kEndFrame{0x5B, 0, 0, 0, 0, 0x5D};



// Counts reads of the file name.
class CountingSettings : public SettingsModel {
 public:
  std::string ImageFile() override {
    ++file_name_reads;
    return SettingsModel::ImageFile();
  }
  std::atomic<int> file_name_reads{0};
};

struct WorkerLink {
  VirtualClock clock{5000};
  ScriptedDevice device{clock};
  TestFeedback feedback;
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
    settings.SetImageFile(path);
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
  EXPECT_EQ(link.feedback.Events().back(), "ended Transmitted");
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
       {"found COM1 4800", "upload mode COM1 1", "transfer 5000 1", "block 0 1024", "replied 0", "block 1 2048", "replied 1",
        "block 2 3072", "replied 2", "block 3 4096", "replied 3", "block 4 5000", "ended Transmitted"}},
      {"no reply to block 1", [](WorkerLink& link) { link.receiver.silent_frame = 1; },
       {"found COM1 4800", "upload mode COM1 1", "transfer 5000 1", "block 0 1024", "replied 0", "replied 1", "ended ErrorReply"}},
      {"no reply to the final frame", [](WorkerLink& link) { link.receiver.silent_frame = 4; },
       {"found COM1 4800", "upload mode COM1 1", "transfer 5000 1", "block 0 1024", "replied 0", "block 1 2048", "replied 1",
        "block 2 3072", "replied 2", "block 3 4096", "replied 3", "ended NoFinalReply"}},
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

// Escape stops the transfer it is pressed during; one pressed while idle is
// not kept for the next upload.
TEST(Worker, AnEscapePressedWhileIdleDoesNotEndTheNextUpload) {
  {
    WorkerLink link;
    link.settings.PressEscape();  // idle
    link.control->StartUpload();
    ASSERT_TRUE(link.Finish());
    EXPECT_EQ(link.state.LastOutcome, UploadOutcome::Transmitted);
    EXPECT_EQ(link.feedback.LastLogLine(), "Transmitted:5002 bytes");
  }
  {
    // Pressed while the run goes on, it ends it at its next block.
    WorkerLink link;
    link.device.before_write = [&](const StopSignal*) {
      if (link.receiver.data_frames_seen == 1) link.settings.PressEscape();
    };
    link.control->StartUpload();
    ASSERT_TRUE(link.Finish());
    EXPECT_EQ(link.state.LastOutcome, UploadOutcome::Terminated);
    EXPECT_EQ(link.feedback.LastLogLine(), "Transfer teminated by user");
    // Pressed as block 1 went out: block 2 is not sent.
    EXPECT_EQ(link.receiver.data_frames_seen, 2u);
    EXPECT_TRUE(link.WireEndsWithEndFrame());
  }
}

// Escape after the line went away: the end frame cannot go out, and the
// run's end says so rather than a receiver told to leave upload mode.
TEST(Worker, AnEscapeWhoseEndFrameCannotGoOutSaysSo) {
  WorkerLink link;
  bool pressed = false;
  // Pressed while block 0's reply is read; the port goes as the next write,
  // the end frame, begins.
  link.device.before_read = [&](const StopSignal*) {
    if (!pressed && link.receiver.data_frames_seen == 1) {
      pressed = true;
      link.settings.PressEscape();
    }
  };
  link.device.before_write = [&](const StopSignal*) {
    if (pressed) link.device.HangUpAfter(0);
  };
  link.control->StartUpload();
  ASSERT_TRUE(link.Finish());
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::Terminated);
  EXPECT_EQ(link.feedback.LastLogLine(), "Transfer teminated by user");
  EXPECT_EQ(link.feedback.Events().back(), "ended Terminated, no end frame");
  EXPECT_FALSE(link.WireEndsWithEndFrame());

  // The receiver, never told, stays in upload mode: the next search finds
  // nobody, and that run's end carries nothing of the last one's end frame.
  link.device.before_read = nullptr;
  link.device.before_write = nullptr;
  link.control->StartUpload();
  ASSERT_TRUE(link.Finish());
  EXPECT_EQ(link.feedback.Events().back(), "ended NoReceiver");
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
  link.settings.SetImageFile("/nonexistent/changed-later.img");
  // The user picks the real file while the search runs.
  link.device.before_write = [&](const StopSignal*) {
    if (link.device.writes().size() == 1) link.settings.SetImageFile(link.path);
  };
  link.control->StartUpload();
  ASSERT_TRUE(link.Finish());
  EXPECT_EQ(link.feedback.LastLogLine(), "Transmitted:2502 bytes");
  EXPECT_EQ(link.settings.file_name_reads, 1);
}

// Where the worker is held when Terminate comes.
enum class Phase { SearchRead, HandshakePause, TransferWrite, EraseRead };

struct StopCase {
  const char* name;
  Phase phase;
  // The rate the end frame goes at: the one being tried during the search,
  // the upload speed once the upload command has gone out.
  uint32_t end_frame_baud;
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
        // Just before the third frame.
        if (!held && link.receiver.frames.size() == 2) {
          held = true;
          parking.Hold(stop);
        }
      };
      break;
    case Phase::EraseRead:
      link.settings.SetOn(Option::DetailedMap, false);
      link.settings.SetOn(Option::PrimaryBasemap, true);
      link.settings.SetOn(Option::LegacyReceiver, true);
      link.receiver.legacy_erase = true;
      link.receiver.erase_ms = 100000;
      link.device.before_read = [&](const StopSignal* stop) {
        if (link.receiver.frames.size() == 1) parking.Hold(stop);
      };
      break;
  }

  link.control->StartUpload();
  parking.WaitParked();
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
  EXPECT_EQ(link.device.writes().back().baud, GetParam().end_frame_baud);
  if (phase == Phase::TransferWrite) {
    // The second frame's closer, then the end frame: no byte of the third.
    const Bytes wire = link.device.Wire();
    const Bytes tail(wire.end() - 7, wire.end());
    EXPECT_EQ(tail, (Bytes{0x5D, 0x5B, 0x00, 0x00, 0x00, 0x00, 0x5D}));
  }
  EXPECT_TRUE(link.control->WaitIdle(0ms));
}

INSTANTIATE_TEST_SUITE_P(Worker, StopInEachPhase,
                         ::testing::Values(StopCase{"SearchRead", Phase::SearchRead, 1200},
                                           StopCase{"HandshakePause", Phase::HandshakePause, 115200},
                                           StopCase{"TransferWrite", Phase::TransferWrite, 115200},
                                           StopCase{"EraseRead", Phase::EraseRead, 115200}),
                         [](const auto& p) { return std::string(p.param.name); });

// Once the final frame's reply is in, the upload has succeeded: a Terminate
// (or Ctrl-C) during its last steps waits for them. No "terminated", no
// second end frame.
TEST(Worker, TerminateAfterTheFinalReplyLeavesTheUploadTransmitted) {
  WorkerLink link;  // 5000 bytes: the fifth data frame is the final one
  std::atomic<bool> at_end_frame{false};
  link.device.before_write = [&, held = false](const StopSignal* stop) mutable {
    if (held || link.receiver.data_frames_seen != 5) return;
    // The write after the final frame's reply: the end frame. Held long
    // enough for a stop to reach the worker, were it to be stopped.
    held = true;
    at_end_frame = true;
    ASSERT_NE(stop, nullptr);
    stop->WaitFor(300ms, [] { return false; });
  };
  link.control->StartUpload();
  for (int i = 0; i < 10000 && !at_end_frame; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(at_end_frame);
  link.control->StopUpload();

  EXPECT_TRUE(link.state.UploadIdle);
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::Transmitted);
  const Messages messages = link.feedback.Messages();
  EXPECT_EQ(messages.back(), "Transmitted:5002 bytes");
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Transfer teminated by user"), 0);
  const auto events = link.feedback.Events();
  EXPECT_EQ(events.back(), "ended Transmitted");
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("ended "); }),
            1);
  EXPECT_EQ(std::count(link.receiver.frames.begin(), link.receiver.frames.end(), kEndFrame), 1);
  EXPECT_TRUE(link.WireEndsWithEndFrame());
  EXPECT_TRUE(link.control->WaitIdle(0ms));
}

// The port goes away (the adapter pulled out, the line hung up) in each
// phase: the run ends at once, as on a missing reply there, and says why.
TEST(Worker, APortThatGoesAwayEndsEachPhaseAtOnce) {
  struct Case {
    const char* name;
    bool legacy;
    // Whether the port goes away after this write reached the receiver.
    std::function<bool(const FakeReceiver&, const ScriptedDevice::WriteRecord&)> after;
    uint32_t delay_ms;
    UploadOutcome outcome;
    // The outcome as the end event names it; an end frame tried on the port
    // that went away did not go out, and the event says so.
    const char* ended;
    Messages last;      // the run's last messages
  };
  const Case cases[] = {
      {"search", false,
       [](const FakeReceiver&, const ScriptedDevice::WriteRecord& w) { return w.baud == 1200; }, 50,
       UploadOutcome::NoReceiver, "NoReceiver",
       {"Port COM1 went away", "Cannot open port COM2", "Cannot open port COM3", "Cannot open port COM4",
        "Cannot open port COM5", "Cannot establish connection with GPS"}},
      {"handshake", false,
       [](const FakeReceiver& r, const ScriptedDevice::WriteRecord&) { return r.commands_seen == 1; },
       500, UploadOutcome::NoUploadMode, "NoUploadMode",
       {"Port COM1 went away", "Can not set map transfer mode "}},
      {"transfer", false,
       [](const FakeReceiver& r, const ScriptedDevice::WriteRecord&) { return r.data_frames_seen == 2; },
       0, UploadOutcome::ErrorReply, "ErrorReply, no end frame",
       {"GPS -> Host: (8E 0 1 8E 0 0 )", "Port COM1 went away", "Error was detected, terminated.."}},
      {"erase wait", true,
       [](const FakeReceiver& r, const ScriptedDevice::WriteRecord& w) {
         return r.in_upload && w.bytes == Bytes{0x69};
       },
       3000, UploadOutcome::ErrorReply, "ErrorReply, no end frame",
       {"Erasing 1", "Port COM1 went away", "Error was detected, terminated.."}},
      {"final reply", false,
       [](const FakeReceiver& r, const ScriptedDevice::WriteRecord&) { return r.data_frames_seen == 5; },
       0, UploadOutcome::NoFinalReply, "NoFinalReply, no end frame",
       {"Host -> GPS sent: 906", "Port COM1 went away", "Transmitted:5002 bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerLink link;
    if (c.legacy) {
      link.settings.SetOn(Option::DetailedMap, false);
      link.settings.SetOn(Option::PrimaryBasemap, true);
      link.settings.SetOn(Option::LegacyReceiver, true);
      link.receiver.legacy_erase = true;
      link.receiver.erase_ms = 100000;
    }
    std::optional<uint32_t> gone_at;
    link.device.responder = [&, inner = link.device.responder](ScriptedDevice& dev,
                                                               const ScriptedDevice::WriteRecord& w) {
      inner(dev, w);
      if (!gone_at && c.after(link.receiver, w)) {
        dev.HangUpAfter(c.delay_ms);
        gone_at = link.clock.TickCount() + c.delay_ms;
      }
    };
    link.control->StartUpload();
    ASSERT_TRUE(link.Finish());
    ASSERT_TRUE(gone_at.has_value());
    EXPECT_EQ(link.state.LastOutcome, c.outcome);
    const Messages messages = link.feedback.Messages();
    ASSERT_GE(messages.size(), c.last.size());
    EXPECT_EQ(Messages(messages.end() - static_cast<std::ptrdiff_t>(c.last.size()), messages.end()),
              c.last);
    const auto events = link.feedback.Events();
    EXPECT_EQ(events.back(), std::string("ended ") + c.ended);
    EXPECT_NE(std::find(events.begin(), events.end(), "lost COM1"), events.end());
    // Nothing waited out a read time-out after the port went away.
    EXPECT_LT(link.clock.Since(*gone_at), 1500u);
    EXPECT_TRUE(link.state.UploadIdle);
  }
}

// The line is there but takes no more bytes in the transfer: the run ends
// at the write's bound and says what happened, not that the port went away.
TEST(Worker, ALineThatStopsTakingBytesSaysSo) {
  WorkerLink link;
  link.device.responder = [&, inner = link.device.responder](ScriptedDevice& dev,
                                                             const ScriptedDevice::WriteRecord& w) {
    inner(dev, w);
    if (link.receiver.data_frames_seen == 2) dev.StopTakingBytes();
  };
  link.control->StartUpload();
  ASSERT_TRUE(link.Finish());
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::ErrorReply);
  const Messages messages = link.feedback.Messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(Messages(messages.end() - 2, messages.end()),
            (Messages{"Port COM1 stopped taking bytes", "Error was detected, terminated.."}));
  const auto events = link.feedback.Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "stuck COM1"), events.end());
  EXPECT_EQ(std::find(events.begin(), events.end(), "lost COM1"), events.end());
}

// A stop in the pause after the upload command, on a port whose settings
// take a network server's 300 ms answer: the end frame's bound covers the
// switch to 115200, and the end frame goes out there.
TEST(Worker, AStopInTheHandshakePauseWaitsForASlowPortsSwitchTo115200) {
  WorkerLink link(10 * 1024);
  link.state.RepairMode = false;
  Parking parking;
  link.clock.on_sleep = [&](uint32_t, const StopSignal* stop) { parking.Hold(stop); };
  link.control->StartUpload();
  parking.WaitParked();
  ASSERT_NE(link.device.baud(), 115200u);
  link.device.abilities.settings_answer = 300ms;
  link.control->StopUpload();
  EXPECT_EQ(link.feedback.Events().back(), "ended Terminated");
  EXPECT_TRUE(link.WireEndsWithEndFrame());
  EXPECT_EQ(link.device.writes().back().baud, 115200u);
}

// A stop while the line takes no bytes: the end frame cannot go out, and
// the end of the run says so instead of a receiver told to leave upload mode.
TEST(Worker, AStopWhoseEndFrameCannotBeWrittenSaysSo) {
  WorkerLink link(10 * 1024);
  Parking parking;
  link.device.before_write = [&, held = false](const StopSignal* stop) mutable {
    if (!held && link.receiver.frames.size() == 2) {
      held = true;
      parking.Hold(stop);
    }
  };
  link.control->StartUpload();
  parking.WaitParked();
  link.device.StopTakingBytes();
  link.control->StopUpload();
  EXPECT_EQ(link.feedback.Events().back(), "ended Terminated, no end frame");
  EXPECT_EQ(link.feedback.Messages().back(), "Transfer teminated by user");
  EXPECT_FALSE(link.WireEndsWithEndFrame());
}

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

TEST(Worker, ASendRightAfterAnErrorReplyEndsEachRunOnce) {
  WorkerLink link;
  link.receiver.silent_frame = 1;
  // The old worker is held after its error reply, on its way to the end
  // frame: its run is not over yet.
  Parking parking;
  link.device.before_write = [&](const StopSignal* stop) {
    if (link.feedback.LastLogLine() == "Error was detected, terminated..") parking.Hold(stop);
  };
  link.control->StartUpload();
  parking.WaitParked();
  EXPECT_FALSE(link.state.UploadIdle);

  // A Send in that moment ends the old run (its one UploadEnded), then a
  // new worker starts.
  link.device.before_write = nullptr;
  Parking second;
  link.device.before_read = [&](const StopSignal* stop) { second.Hold(stop); };
  link.control->StartUpload();
  second.WaitParked();
  EXPECT_FALSE(link.state.UploadIdle);
  auto ended = [&] {
    const auto events = link.feedback.Events();
    return std::count_if(events.begin(), events.end(),
                         [](const std::string& e) { return e.starts_with("ended "); });
  };
  EXPECT_EQ(ended(), 1);
  link.control->StopUpload();
  EXPECT_EQ(link.feedback.LastLogLine(), "Transfer teminated by user");
  EXPECT_TRUE(link.state.UploadIdle);
  EXPECT_EQ(ended(), 2);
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

// A line that takes no bytes (a stalled adapter, a network server that
// never reads): Terminate gives the end frame its line time and a short
// margin, then returns, well within half a second.
TEST(Worker, TerminateReturnsWhenTheLineTakesNoEndFrame) {
  for (const Phase phase : {Phase::SearchRead, Phase::HandshakePause}) {
    WorkerLink link;
    link.state.RepairMode = false;
    Parking parking;
    std::atomic<bool> stalled{false};
    std::atomic<bool> given_up{false};
    // Every write from the stall on waits until it is given up.
    link.device.before_write = [&](const StopSignal* stop) {
      if (!stalled) return;
      ASSERT_NE(stop, nullptr);
      stop->Wait([] { return false; });
      given_up = true;
    };
    if (phase == Phase::SearchRead) {
      link.device.before_read = [&](const StopSignal* stop) {
        stalled = true;
        parking.Hold(stop);
      };
    } else {
      link.clock.on_sleep = [&](uint32_t, const StopSignal* stop) {
        stalled = true;
        parking.Hold(stop);
      };
    }
    link.control->StartUpload();
    parking.WaitParked();
    const auto start = std::chrono::steady_clock::now();
    link.control->StopUpload();
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent, 500ms);
    // The frame was tried, and waited for at least its margin.
    EXPECT_TRUE(given_up);
    EXPECT_GE(spent, UploadControl::kEndFrameMargin);
    EXPECT_EQ(link.feedback.LastLogLine(), "Transfer teminated by user");
    EXPECT_TRUE(link.state.UploadIdle);
    EXPECT_FALSE(link.state.RepairMode);
  }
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
