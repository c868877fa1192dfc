#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "support/parking.h"
#include "support/test_link.h"
#include "ui/common/send.h"
#include "upload/upload_control.h"
#include "window_double.h"

inline const Bytes kEndFrame{0x5B, 0, 0, 0, 0, 0x5D};

// The window double wired to a real UploadControl as the windows wire it:
// Terminate stops, Send runs its checks, the start stops and starts.
class WiredWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    device_.AddPort("COM1");
    receiver_.Attach(device_);
    image_ = testing::TempDir() + "/wired_window_" + std::to_string(getpid()) + ".img";
    std::ofstream(image_, std::ios::binary) << std::string(3000, 'r');
    settings_.SetImageFile(image_);
    settings_.Choose(ChoiceList::Ports, 0);
    window_.file_name = image_;
    window_.on_terminate = [this] { control_.StopUpload(); };
    window_.on_send = [this] { Send(state_, window_); };
    window_.on_start = [this] { control_.StartUpload(); };
  }
  void TearDown() override { unlink(image_.c_str()); }

  // Starts a run and holds it in its first read.
  void StartAndHold() {
    device_.before_read = [this, reads = 0](const StopSignal* stop) mutable {
      if (reads++ == 0) parking_.Hold(stop);
    };
    control_.StartUpload();
    parking_.WaitParked();
  }

  VirtualClock clock_{5000};
  ScriptedDevice device_{clock_};
  FakeReceiver receiver_;
  TestFeedback feedback_;
  SettingsModel settings_;
  UploadState state_{device_};
  UploadControl control_{state_, clock_, feedback_, settings_};
  WindowDouble window_;
  Parking parking_;
  std::string image_;
};
