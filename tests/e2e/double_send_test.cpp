// Send pressed twice in quick succession, on the real termios device and the
// receiver simulator: the first run, stopped just after its upload command,
// lets the receiver go with its end frame before the second run searches.
// A pseudo-terminal takes the end frame at once; the simulator reads it at
// the rate the line has when it gets to it.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "process.h"
#include "serial/system_serial_device.h"
#include "serial/runtime/system_clock.h"
#include "upload/recording_feedback.h"
#include "upload/settings_model.h"
#include "upload/upload_control.h"
#include "upload_image.h"

namespace {

using namespace std::chrono_literals;

TEST(DoubleSend, TheFirstRunStoppedAfterItsUploadCommandLetsTheReceiverGo) {
  char dir_template[] = "/tmp/gpsupload-double-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string tty = dir + "/tty";
  Process sim(GPSUPLOAD_SIM, {"--log", "--keep-running", "--link", tty, "--out", dir + "/received.img", "--timeout", "90"},
              dir + "/sim.out", dir + "/sim.err");
  for (int i = 0; i < 500 && access(tty.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(access(tty.c_str(), F_OK), 0) << ReadFile(dir + "/sim.err");
  const std::string image = dir + "/map.img";
  std::ofstream(image, std::ios::binary) << Pattern(3000, 5);

  SystemClock clock;
  const std::unique_ptr<SerialDevice> port = MakePortDevice();
  RecordingFeedback feedback;
  SettingsModel settings;
  settings.SetItems(ChoiceList::Ports, {tty});
  settings.Select(ChoiceList::Ports, tty);
  settings.SetOn(Option::SearchEveryPort, false);
  settings.Select(ChoiceList::Rates, "4800");
  settings.SetOn(Option::SearchEveryRate, false);
  settings.SetImageFile(image);
  UploadState state(*port);
  {
    UploadControl control(state, clock, feedback, settings);
    ASSERT_TRUE(control.StartUpload());
    // The receiver answered: the upload command follows at once, then the
    // handshake's first pause.
    const auto has = [&](const std::string& line) {
      const auto messages = feedback.Messages();
      return std::find(messages.begin(), messages.end(), line) != messages.end();
    };
    for (int i = 0; i < 1000 && !has("OK, Communicated with GPS at 4800"); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(has("OK, Communicated with GPS at 4800"));
    // The switch to 115200 waits until the query has left the line first.
    for (int i = 0; i < 2000 && !state.UploadCommandSent; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(state.UploadCommandSent);
    // The second Send: Terminate, then the start.
    control.StopUpload();
    ASSERT_TRUE(control.StartUpload());
    ASSERT_TRUE(control.WaitIdle(60s));
  }
  const auto messages = feedback.Messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Transfer teminated by user"), 1);
  std::string log;
  for (const std::string& line : messages) log += line + "\n";
  EXPECT_EQ(state.LastOutcome, UploadOutcome::Transmitted) << log << ReadFile(dir + "/sim.err");
  sim.Signal(SIGTERM);
  EXPECT_TRUE(sim.Wait(5s).has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
