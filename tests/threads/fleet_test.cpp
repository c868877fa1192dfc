#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/test_link.h"
#include "upload/upload_fleet.h"

namespace {

using namespace std::chrono_literals;

const Bytes kEndFrame{0x5B, 0, 0, 0, 0, 0x5D};

// One receiver of a fleet in virtual time: its own clock, line, feedback,
// settings and state, as the command line gives each upload.
struct Receiver {
  VirtualClock clock{5000};
  ScriptedDevice device{clock};
  TestFeedback feedback;
  SettingsModel settings;
  UploadState state{device};
  FakeReceiver receiver;

  Receiver(const std::string& port, const std::string& image, bool present) {
    if (present) device.AddPort(port);
    receiver.Attach(device);
    settings.SetItems(ChoiceList::Ports, {port});
    settings.Select(ChoiceList::Ports, port);
    settings.SetOn(Option::SearchEveryPort, false);
    settings.SetImageFile(image);
  }
  UploadFleet::Upload Upload() { return {state, clock, feedback, settings}; }
  bool WireEndsWithEndFrame() const {
    const Bytes wire = device.Wire();
    return wire.size() >= 6 && Bytes(wire.end() - 6, wire.end()) == kEndFrame;
  }
};

class Fleet : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = ::testing::TempDir() + "/fleet_image_" + std::to_string(getpid()) + ".bin";
    Bytes bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    std::ofstream(image_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override { unlink(image_.c_str()); }

  std::string image_;
};

// A run of several opens its image once, at its start: a file renamed over
// the name before any receiver reaches its transfer is not what they get.
// Every receiver gets the bytes the run started with. A lone upload reads
// the file at its transfer, as it stands then.
TEST_F(Fleet, AFileRenamedOverAfterTheStartIsSentOnlyToALoneUpload) {
  Bytes original(5000);
  {
    std::ifstream in(image_, std::ios::binary);
    in.read(reinterpret_cast<char*>(original.data()), static_cast<std::streamsize>(original.size()));
  }
  Bytes renamed_over(7000);
  for (size_t i = 0; i < renamed_over.size(); ++i) renamed_over[i] = static_cast<uint8_t>(i * 13 + 1);
  for (const size_t count : {size_t{2}, size_t{1}}) {
    SCOPED_TRACE(count);
    // Each pass starts from the original file.
    {
      std::ofstream out(image_, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
    }
    std::vector<std::unique_ptr<Receiver>> receivers;
    std::vector<UploadFleet::Upload> uploads;
    // Every receiver held in its handshake's pause until the file has been
    // replaced.
    std::atomic<bool> replaced{false};
    for (size_t i = 0; i < count; ++i) {
      receivers.push_back(std::make_unique<Receiver>("/dev/ttyUSB" + std::to_string(i), image_, true));
      receivers.back()->clock.on_sleep = [&](uint32_t, const StopSignal* stop) {
        while (!replaced && !(stop != nullptr && stop->Requested())) std::this_thread::sleep_for(1ms);
      };
      uploads.push_back(receivers.back()->Upload());
    }

    UploadFleet fleet(uploads);
    EXPECT_TRUE(fleet.Start());
    const std::string other = image_ + ".new";
    std::ofstream(other, std::ios::binary)
        .write(reinterpret_cast<const char*>(renamed_over.data()), static_cast<std::streamsize>(renamed_over.size()));
    std::error_code error;
    std::filesystem::rename(other, image_, error);
#ifndef _WIN32
    ASSERT_FALSE(error) << error.message();
#else
    // Windows may refuse to replace a file that is open; the run goes on
    // with it all the same.
    if (error && count > 1) std::filesystem::remove(other);
#endif
    replaced = true;
    ASSERT_TRUE(fleet.WaitIdle(20s));

    const Bytes& expected = count == 1 ? renamed_over : original;
    for (auto& r : receivers) {
      EXPECT_EQ(r->state.LastOutcome, UploadOutcome::Transmitted);
      EXPECT_EQ(r->feedback.LastLogLine(), "Transmitted:" + std::to_string(expected.size() + 2) + " bytes");
      // The data frames carry the file (the frame's data sits between its
      // 7-byte head and its 3-byte tail).
      Bytes sent;
      for (const Bytes& frame : r->receiver.frames) {
        if (frame.size() > 10) sent.insert(sent.end(), frame.begin() + 7, frame.end() - 3);
      }
      ASSERT_EQ(sent.size(), expected.size() + 2);
      EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
    }
  }
}

// One image file for all: each upload reads it on its own. A receiver that
// fails, or a port with nothing behind it, leaves the others going.
TEST_F(Fleet, EachUploadEndsOnItsOwnWhateverTheOthersDo) {
  Receiver good("/dev/ttyUSB0", image_, true);
  Receiver silent_frame("/dev/ttyUSB1", image_, true);
  silent_frame.receiver.silent_frame = 1;
  Receiver absent("/dev/ttyUSB2", image_, false);
  Receiver also_good("/dev/ttyUSB3", image_, true);

  UploadFleet fleet({good.Upload(), silent_frame.Upload(), absent.Upload(), also_good.Upload()});
  fleet.Start();
  ASSERT_TRUE(fleet.WaitIdle(20s));

  EXPECT_EQ(good.state.LastOutcome, UploadOutcome::Transmitted);
  EXPECT_EQ(also_good.state.LastOutcome, UploadOutcome::Transmitted);
  EXPECT_EQ(silent_frame.state.LastOutcome, UploadOutcome::ErrorReply);
  EXPECT_EQ(absent.state.LastOutcome, UploadOutcome::NoReceiver);
  for (Receiver* r : {&good, &also_good}) {
    EXPECT_EQ(r->feedback.LastLogLine(), "Transmitted:5002 bytes");
    EXPECT_EQ(r->receiver.data_frames_seen, 5u);
    EXPECT_TRUE(r->WireEndsWithEndFrame());
  }
  // Each line saw only its own port.
  for (Receiver* r : {&good, &silent_frame, &also_good}) {
    for (const auto& write : r->device.writes()) {
      EXPECT_EQ(write.port, r->settings.Item(ChoiceList::Ports, 0));
    }
  }
  EXPECT_TRUE(absent.device.writes().empty());
  EXPECT_EQ(absent.feedback.Events().back(), "ended NoReceiver");
}

// The run reads its image before any receiver is searched for: emptied
// since the front end's check (a map tool that truncates and rewrites), it
// is refused there, in the check's words, and no port is touched.
TEST_F(Fleet, AnImageEmptiedBeforeTheStartStartsNoUpload) {
  std::filesystem::resize_file(image_, 0);
  Receiver first("/dev/ttyUSB0", image_, true);
  Receiver second("/dev/ttyUSB1", image_, true);

  UploadFleet fleet({first.Upload(), second.Upload()});
  EXPECT_FALSE(fleet.Start());
  EXPECT_EQ(fleet.ImageRefusal(), image_ + ": the file is empty (an empty image would erase the receiver's map)");
  EXPECT_TRUE(fleet.WaitIdle(0ms));
  for (Receiver* r : {&first, &second}) {
    EXPECT_TRUE(r->device.writes().empty());
    EXPECT_TRUE(r->device.events().empty());
    EXPECT_TRUE(r->feedback.Messages().empty());
    EXPECT_TRUE(r->state.UploadIdle);
  }
}

// Ctrl-C: every receiver gets its end frame, and the stops run side by side
// (each end frame is held until every other one has started, which stops
// taken one after another would never reach).
TEST_F(Fleet, StopEndsEveryUploadWithItsEndFrameAllAtOnce) {
  constexpr int kCount = 3;
  std::vector<std::unique_ptr<Receiver>> receivers;
  for (int i = 0; i < kCount; ++i) {
    receivers.push_back(std::make_unique<Receiver>("/dev/ttyUSB" + std::to_string(i), image_, true));
  }

  std::mutex mutex;
  std::condition_variable changed;
  int parked = 0;
  int end_frames_started = 0;
  bool all_together = true;
  std::atomic<bool> stopping{false};
  for (auto& r : receivers) {
    // Held in the second frame's reply wait until stopped.
    r->device.before_read = [&, &rx = *r](const StopSignal* stop) {
      if (rx.receiver.data_frames_seen < 2 || stop == nullptr) return;
      {
        std::lock_guard lock(mutex);
        ++parked;
      }
      changed.notify_all();
      stop->Wait([] { return false; });
    };
    r->device.before_write = [&, started = false](const StopSignal*) mutable {
      // Every worker is held in a read: what is written once the stop has
      // begun is the end frame.
      if (!stopping || started) return;
      started = true;
      std::unique_lock lock(mutex);
      ++end_frames_started;
      changed.notify_all();
      if (!changed.wait_for(lock, 5s, [&] { return end_frames_started >= kCount; })) all_together = false;
    };
  }

  std::vector<UploadFleet::Upload> uploads;
  for (auto& r : receivers) uploads.push_back(r->Upload());
  UploadFleet fleet(uploads);
  fleet.Start();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return parked == kCount; }));
  }
  stopping = true;
  fleet.Stop();

  EXPECT_EQ(end_frames_started, kCount);
  EXPECT_TRUE(all_together) << "the end frames went out one after another";
  EXPECT_TRUE(fleet.WaitIdle(0ms));
  for (auto& r : receivers) {
    EXPECT_EQ(r->state.LastOutcome, UploadOutcome::Terminated);
    EXPECT_TRUE(r->WireEndsWithEndFrame());
    EXPECT_EQ(r->feedback.Status(), "Transfer teminated by user");
  }
}

}  // namespace
