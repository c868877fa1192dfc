#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serial/port_router.h"
#include "serial/system_clock.h"
#include "serial/tracing_serial_device.h"
#include "upload/recording_feedback.h"
#include "upload/settings_model.h"
#include "upload/upload_control.h"
#include "engine/upload_state.h"

#include "observed_serial_device.h"
#include "process_usage.h"

namespace bench {

// The NMEA rate the benchmark's simulator answers at, and the engine looks for it at.
inline constexpr char kNmeaRate[] = "4800";

// The real engine in this process, wired as the command line wires it: the
// termios device under the byte-counting layer, the system clock, the
// recorded feedback and the settings model, driven through UploadControl.
// It looks for the receiver at one named port and one rate, and sends a
// detailed map.
class EngineUpload {
 public:
  // A log line the bench waits for, with the moment it was logged and what
  // the process had used by then.
  struct Milestone {
    std::string text;
    std::chrono::steady_clock::time_point at;
    ProcessUsage usage;
  };

  // With an observer, the port is watched through an ObservedSerialDevice on
  // top.
  EngineUpload(const std::string& port, const std::string& rate, const std::string& image_file,
               ObservedSerialDevice::Observer port_observer = {});
  EngineUpload(const EngineUpload&) = delete;
  EngineUpload& operator=(const EngineUpload&) = delete;

  // Notes the first log line that starts with `prefix`; call before Start().
  void Watch(const std::string& prefix);
  // Send.
  void Start() { control_.StartUpload(); }
  // Terminate; returns how long StopUpload took to return.
  std::chrono::duration<double, std::milli> Stop();
  bool WaitIdle(std::chrono::milliseconds timeout) { return control_.WaitIdle(timeout); }
  // The watched line once it has been logged; empty if it was not within
  // `timeout`.
  std::optional<Milestone> WaitFor(const std::string& prefix, std::chrono::milliseconds timeout);

  std::vector<std::string> Messages() const { return feedback_.Messages(); }
  UploadOutcome Outcome() const { return state_.LastOutcome.load(); }

 private:
  void OnLogLine(const std::string& text);
  SerialDevice& Port();

  SystemClock clock_;
  PortRouter port_;
  TracingSerialDevice counting_device_;
  std::unique_ptr<ObservedSerialDevice> observed_device_;  // only with an observer
  RecordingFeedback feedback_;
  SettingsModel settings_;
  UploadState state_;

  std::mutex mutex_;
  std::condition_variable noted_;
  std::vector<std::pair<std::string, std::optional<Milestone>>> watched_;

  // Last: its destructor stops and joins a worker that still runs, before
  // anything above goes.
  UploadControl control_;
};

}  // namespace bench
