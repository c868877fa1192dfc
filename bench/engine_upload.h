#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "domain/upload_event.h"
#include "domain/upload_outcome.h"
#include "domain/upload_state.h"
#include "serial/port_router.h"
#include "serial/runtime/system_clock.h"
#include "serial/tracing_serial_device.h"
#include "upload/recording_feedback.h"
#include "upload/settings_model.h"
#include "upload/upload_control.h"

#include "observed_serial_device.h"
#include "process_usage.h"

namespace bench {

// The NMEA rate the benchmark's simulator answers at, and the engine looks for it at.
inline constexpr char kNmeaRate[] = "4800";

// "transmitted", "no receiver found", ...
std::string OutcomeName(UploadOutcome outcome);

// The real engine in this process, wired as the command line wires it: the
// termios device under the trace layer (with no trace), the system clock,
// the recorded feedback and the settings model, driven through
// UploadControl. It looks for the receiver at one named port and one rate,
// and sends a detailed map. What happened is taken from the engine's typed
// upload events, never from the wording of its log.
class EngineUpload {
 public:
  // A moment the bench measures from or to: when it came, what the process
  // had used by then, and how many lines the log held.
  struct Moment {
    std::chrono::steady_clock::time_point at;
    ProcessUsage usage;
    int log_lines = 0;
  };

  // The events the bench takes its moments from.
  enum class Milestone {
    ReceiverFound,      // the receiver answered the version query
    UploadModeEntered,  // the handshake's last byte (0x6A) is out; data frames follow
    FinalReply,         // the receiver acknowledged the final data frame
    Ended,              // the run is over, after a stop too (UploadEnded)
  };

  // With an observer, the port is watched through an ObservedSerialDevice on
  // top.
  EngineUpload(const std::string& port, const std::string& rate, const std::string& image_file,
               ObservedSerialDevice::Observer port_observer = {});
  EngineUpload(const EngineUpload&) = delete;
  EngineUpload& operator=(const EngineUpload&) = delete;

  // Send.
  void Start() { control_.StartUpload(); }
  // Terminate; returns how long StopUpload took to return.
  std::chrono::duration<double, std::milli> Stop();
  bool WaitIdle(std::chrono::milliseconds timeout) { return control_.WaitIdle(timeout); }

  // The milestone's moment once it has come; empty if it did not within
  // `timeout`. FinalReply is settled only once the upload is idle: a file of
  // whole blocks has all its bytes acknowledged one frame before the final
  // one (its trailer).
  std::optional<Moment> WaitFor(Milestone milestone, std::chrono::milliseconds timeout);
  // This moment, for a place the bench sees by other means (its port
  // observer). Not to be called from inside the feedback.
  Moment Now();

  // The image's size (TransferStarted), 0 before the transfer began.
  uint64_t TransferSize();
  // The file's bytes the receiver has acknowledged (BlockAcknowledged).
  uint64_t BytesAcknowledged();
  // How the run ended as UploadEnded told it; empty before it ended.
  std::optional<UploadOutcome> EndedWith();
  // The upload state's own outcome.
  UploadOutcome Outcome() const { return state_.LastOutcome.load(); }

 private:
  void OnEvent(const UploadEvent& event);
  // Takes the moment of `milestone`; a later one replaces it when `again`.
  void Note(Milestone milestone, bool again);
  Moment NowLocked() const;
  SerialDevice& Port();

  SystemClock clock_;
  PortRouter port_;
  TracingSerialDevice port_layer_;
  std::unique_ptr<ObservedSerialDevice> observed_device_;  // only with an observer
  RecordingFeedback feedback_;
  SettingsModel settings_;
  UploadState state_;

  std::mutex mutex_;
  std::condition_variable noted_;
  std::array<std::optional<Moment>, 4> moments_;
  int log_lines_ = 0;
  uint64_t transfer_size_ = 0;
  uint64_t bytes_acknowledged_ = 0;
  std::optional<UploadOutcome> ended_with_;

  // Last: its destructor stops and joins a worker that still runs, before
  // anything above goes.
  UploadControl control_;
};

}  // namespace bench
