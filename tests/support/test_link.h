#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "serial/runtime/clock.h"
#include "serial/line_backlog.h"
#include "serial/line_config.h"
#include "serial/serial_device.h"
#include "upload/recording_feedback.h"
#include "upload/settings_model.h"
#include "domain/upload_context.h"
#include "domain/upload_state.h"

using Bytes = std::vector<uint8_t>;
Bytes ToBytes(const std::string& text);

// Virtual milliseconds: reads and pauses move it on instead of waiting.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint32_t start = 0) : now_(start) {}
  uint32_t TickCount() override { return now_; }
  void Sleep(uint32_t ms, const StopSignal* stop) override;
  void Advance(uint32_t ms) { now_ += ms; }
  // Elapsed virtual time since `since`, wrap-safe.
  uint32_t Since(uint32_t since) const { return now_ - since; }

  // Called before every pause with its length, e.g. to park a worker.
  std::function<void(uint32_t ms, const StopSignal* stop)> on_sleep;
  std::vector<uint32_t> sleeps;

 private:
  uint32_t now_;
};

// A serial device whose far end is a script: bytes the receiver sends at
// given virtual times, and a responder that reacts to what the host writes.
// Every write is recorded with its time and the line settings in force.
class ScriptedDevice : public SerialDevice {
 public:
  struct WriteRecord {
    std::string port;
    uint32_t time = 0;
    std::string line;  // the line settings in force ("4800 8N1"), empty before any
    uint32_t baud = 0;  // 0: no rate applied yet on this open
    Bytes bytes;
  };
  struct Event {  // opens, closes, line settings, input discards, drains and answers, in order
    std::string what;  // "open", "close", "settings", "open-failed", "discard", "drain", "answer"
    std::string detail;
    uint32_t time = 0;
  };

  explicit ScriptedDevice(VirtualClock& clock) : clock_(clock) {}

  // Names that exist; any other name fails to open.
  void AddPort(const std::string& name) { ports_.insert({name, {}}); }

  bool Open(const std::string& name, const StopSignal* stop) override;
  OpenFailure LastOpenFailure() const override { return open_failure_; }
  std::string LastOpenError() const override {
    return open_failure_ == OpenFailure::NotFound ? "No such file or directory" : "";
  }
  void Close() override;
  bool IsOpen() const override { return open_; }
  void SetTimeouts(const CommTimeouts& timeouts) override { timeouts_ = timeouts; }
  // Refused for the rates given to RefuseRate.
  LineResult Configure(const LineConfig& config, const StopSignal* stop) override;
  // Drops the receiver's bytes that have arrived by now; later ones stay.
  LineResult DiscardInput(const StopSignal* stop) override;
  LineResult ReadByte(uint8_t& byte, const StopSignal* stop) override;
  // Takes the bytes at once; the line then has them for their line time at
  // the rate in force (virtual, in microseconds).
  LineResult Write(const uint8_t* data, size_t count, const StopSignal* stop) override;
  // Lets the line time of what was written pass, recorded as a "drain"
  // event whose detail is the virtual milliseconds it waited.
  LineResult WaitUntilSent(const StopSignal* stop) override;
  // Counted as the system's backends count it (LineBacklog), in virtual time.
  std::chrono::microseconds LineTimeLeft() const override;
  // Recorded as an "answer" event; the backlog is dropped.
  void NoteAnswer() override;
  LineAbilities Abilities() const override { return abilities; }
  // What the device says it can do. With a `settings_answer`, each Configure
  // takes that long in real time, as a network server's answer would (a
  // stop ends the wait: Stopped).
  LineAbilities abilities;

  // The port goes away `delay` virtual ms from now, until it is opened
  // again: reads end then with Broken, and everything after fails so. A
  // closed port is broken too.
  void HangUpAfter(uint32_t delay);
  // The port will not take this rate.
  void RefuseRate(uint32_t rate) { refused_rates_.insert(rate); }
  // The line takes no more bytes, until the port is opened again: each
  // write waits out its bound (virtual) and ends TimedOut, with nothing sent.
  void StopTakingBytes() { stuck_ = true; }

  // Receiver output on the open port, `delay` ms from now, `spacing` ms apart.
  void SendAfter(uint32_t delay, const Bytes& bytes, uint32_t spacing = 0);
  void SendAfter(uint32_t delay, const std::string& text, uint32_t spacing = 0) {
    SendAfter(delay, ToBytes(text), spacing);
  }
  // Drops receiver output not read yet.
  void ClearInput();
  size_t PendingInput() const;

  // Reacts to each write (after it is recorded).
  std::function<void(ScriptedDevice&, const WriteRecord&)> responder;
  // Called before each read and write, e.g. to park a worker or request a stop.
  std::function<void(const StopSignal* stop)> before_read;
  std::function<void(const StopSignal* stop)> before_write;

  const std::vector<WriteRecord>& writes() const { return writes_; }
  const std::vector<Event>& events() const { return events_; }
  // All bytes written, in order.
  Bytes Wire() const;
  // All bytes written while the line ran at `baud`.
  Bytes WireAt(uint32_t baud) const;
  uint32_t baud() const { return config_ ? config_->rate : 0; }
  const std::string& open_port() const { return open_name_; }
  const CommTimeouts& timeouts() const { return timeouts_; }
  size_t reads() const { return reads_; }

 private:
  bool Broken() const;
  struct Incoming {
    uint32_t time;
    uint8_t byte;
  };
  VirtualClock& clock_;
  std::map<std::string, int> ports_;
  bool open_ = false;
  OpenFailure open_failure_ = OpenFailure::None;
  std::string open_name_;
  CommTimeouts timeouts_{};
  std::optional<LineConfig> config_;
  std::optional<uint32_t> broken_at_;
  std::set<uint32_t> refused_rates_;
  bool stuck_ = false;
  std::deque<Incoming> input_;
  std::vector<WriteRecord> writes_;
  std::vector<Event> events_;
  size_t reads_ = 0;
  std::chrono::steady_clock::time_point VirtualNow() const;
  LineBacklog backlog_;
};

// An outcome by its name in the code: "Transmitted", "NoFinalReply".
std::string OutcomeName(UploadOutcome outcome);

// An event as a short text, for comparing whole sequences in tests:
// "found COM1 4800", "block 2 2500", "ended Transmitted".
std::string Describe(const UploadEvent& event);

// The feedback of a test: also keeps every progress position shown and
// every event, which a long-running front end must not (they would grow
// with the file).
class TestFeedback : public RecordingFeedback {
 public:
  void Notify(const UploadEvent& event) override {
    {
      std::lock_guard lock(history_mutex_);
      events_.push_back(Describe(event));
    }
    RecordingFeedback::Notify(event);
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(history_mutex_);
    return events_;
  }
  void ShowProgress(int position) override {
    {
      std::lock_guard lock(history_mutex_);
      history_.push_back(position);
    }
    RecordingFeedback::ShowProgress(position);
  }
  std::vector<int> ProgressHistory() const {
    std::lock_guard lock(history_mutex_);
    return history_;
  }

 private:
  mutable std::mutex history_mutex_;
  std::vector<int> history_;
  std::vector<std::string> events_;
};

// A whole test link: the device, the clock, the feedback, the settings and
// the upload state, wired into a context.
struct TestLink {
  VirtualClock clock{1000};
  ScriptedDevice device{clock};
  TestFeedback feedback;
  SettingsModel settings;
  UploadState state{device};
  UploadContext ctx{state, clock, feedback, settings, nullptr};
};

// A receiver on the far end: answers the version query at its rate with a
// version line, and (optionally) enters upload mode on an upload command and
// answers the handshake and the frames.
struct FakeReceiver {
  uint32_t nmea_rate = 4800;
  uint32_t reply_delay_ms = 100;
  // From the write of a data frame to its reply (a real line gives a full
  // frame 90 ms before its last byte is in).
  uint32_t frame_reply_delay_ms = 20;
  std::string version_line = "$PMGNVER,SIM,1.00*00\r\n";
  bool answer_version = true;
  // Upload mode: send 0xAA this long after the switch to 115200 following a
  // command (0: never).
  bool send_hello = true;
  int hello_after_commands = 1;  // the hello comes after the Nth command
  bool answer_ok = true;
  bool answer_frames = true;
  std::optional<size_t> silent_frame;  // no reply to this data frame (0-based)
  bool legacy_erase = false;           // answer 0x69 with 0x77 after erase_ms
  uint32_t erase_ms = 3000;

  int commands_seen = 0;
  bool in_upload = false;
  // Every frame the host wrote in upload mode, whole, in order (the size
  // frame and the end-of-transfer frame included).
  std::vector<Bytes> frames;
  size_t data_frames_seen = 0;

  // The frame being received, byte by byte from the host's stream (however
  // the host cut it into writes).
  Bytes partial;
  // NMEA text at the receiver's rate, up to the end of a sentence.
  std::string sentence;

  void Attach(ScriptedDevice& device);

 private:
  void TakeByte(ScriptedDevice& device, uint8_t byte, uint32_t baud);
  void TakeUploadByte(ScriptedDevice& device, uint8_t byte);
  void FrameComplete(ScriptedDevice& device);
};

// Whether `frame` (opener included) is complete: an end frame, or a data
// frame whose closer stands where its length word and checksum say.
bool IsCompleteFrame(const Bytes& frame);
