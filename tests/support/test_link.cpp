/*
 * Simulates a serial line and the receiver at its far end in virtual time, so that upload code
 * runs without hardware or real waiting. ScriptedDevice takes the writes, logs events and keeps a
 * queue of timed input bytes; reads and drains move the clock forward instead of blocking. Each
 * successful write goes to the responder, which FakeReceiver sets in Attach. The receiver works
 * through the bytes one at a time and queues its replies with SendAfter, where later reads find
 * them.
 */
#include "support/test_link.h"

#include <algorithm>

#include "protocol/nmea.h"
#include "serial/line_time.h"
#include "serial/runtime/stop_signal.h"
#include "serial/runtime/stop_wait.h"

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string OutcomeName(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::Running: return "Running";
    case UploadOutcome::Transmitted: return "Transmitted";
    case UploadOutcome::NoFinalReply: return "NoFinalReply";
    case UploadOutcome::NoReceiver: return "NoReceiver";
    case UploadOutcome::NoUploadMode: return "NoUploadMode";
    case UploadOutcome::FileError: return "FileError";
    case UploadOutcome::ErrorReply: return "ErrorReply";
    case UploadOutcome::Terminated: return "Terminated";
  }
  return "?";
}

// Gives one short line per event for comparison in tests. An upload that ended as Transmitted
// without its end frame reads "ended Transmitted, no end frame".
std::string Describe(const UploadEvent& event) {
  if (const auto* e = std::get_if<PortOpenFailed>(&event)) {
    return "open failed " + e->port + " " + std::to_string(static_cast<int>(e->failure));
  }
  if (const auto* e = std::get_if<ReceiverFound>(&event)) {
    return "found " + e->port + " " + std::to_string(e->rate);
  }
  if (const auto* e = std::get_if<UploadModeEntered>(&event)) {
    return "upload mode " + e->port + " " + std::to_string(static_cast<int>(e->mode));
  }
  if (const auto* e = std::get_if<TransferStarted>(&event)) {
    return "transfer " + std::to_string(e->size) + " " + std::to_string(static_cast<int>(e->mode));
  }
  if (const auto* e = std::get_if<BlockAcknowledged>(&event)) {
    return "block " + std::to_string(e->index) + " " + std::to_string(e->bytes_sent);
  }
  if (const auto* e = std::get_if<BlockReplied>(&event)) return "replied " + std::to_string(e->index);
  if (const auto* e = std::get_if<EraseStep>(&event)) return "erase " + std::to_string(e->step);
  if (const auto* e = std::get_if<PortLost>(&event)) return (e->stuck ? "stuck " : "lost ") + e->port;
  if (const auto* e = std::get_if<UploadEnded>(&event)) {
    return std::string("ended ") + OutcomeName(e->outcome) + (e->end_frame_sent ? "" : ", no end frame");
  }
  return "?";
}

void VirtualClock::Sleep(uint32_t ms, const StopSignal* stop) {
  // The request is recorded before the hook runs, so a pause cut short still shows up in sleeps. A
  // stop that is set by then leaves the clock where it was.
  sleeps.push_back(ms);
  if (on_sleep) on_sleep(ms, stop);
  if (stop != nullptr && stop->Requested()) return;
  now_ += ms;
}

// Closes the current port even when the new name turns out not to exist. A successful open starts
// afresh: settings, hang-up, stuck state and queued input are gone, while the recorded writes and
// events stay.
bool ScriptedDevice::Open(const std::string& name, const StopSignal* /*stop*/) {
  Close();
  open_failure_ = OpenFailure::None;
  if (ports_.find(name) == ports_.end()) {
    events_.push_back({"open-failed", name, clock_.TickCount()});
    open_failure_ = OpenFailure::NotFound;
    return false;
  }
  open_ = true;
  open_name_ = name;
  backlog_.Clear();
  config_.reset();
  broken_at_.reset();
  stuck_ = false;
  input_.clear();
  events_.push_back({"open", name, clock_.TickCount()});
  return true;
}

void ScriptedDevice::Close() {
  if (!open_) return;
  events_.push_back({"close", open_name_, clock_.TickCount()});
  open_ = false;
  open_name_.clear();
  input_.clear();
}

bool ScriptedDevice::Broken() const {
  // The signed difference still works when the 32-bit tick count wraps: a hang-up set for
  // 0xFFFFFFFE seen at tick 5 gives 7, so it has passed. Times compared this way must lie less
  // than 2^31 ms apart.
  return !open_ || (broken_at_ && static_cast<int32_t>(clock_.TickCount() - *broken_at_) >= 0);
}

LineResult ScriptedDevice::Configure(const LineConfig& config, const StopSignal* stop) {
  if (Broken()) return LineResult::Broken;
  // The scripted pause comes before the settings are judged, so a stop during it returns Stopped
  // and neither applies nor refuses them.
  if (abilities.settings_answer.count() > 0) {
    PauseOrStop(abilities.settings_answer, stop);
    if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
  }
  if (refused_rates_.count(config.rate) != 0) {
    events_.push_back({"settings-refused", DescribeLineConfig(config), clock_.TickCount()});
    return LineResult::Refused;
  }
  events_.push_back({"settings", DescribeLineConfig(config), clock_.TickCount()});
  config_ = config;
  return LineResult::Done;
}

LineResult ScriptedDevice::DiscardInput(const StopSignal* /*stop*/) {
  if (Broken()) return LineResult::Broken;
  const uint32_t now = clock_.TickCount();
  size_t dropped = 0;
  // Drops the bytes that have arrived by now and keeps those scheduled for later. Stopping at the
  // first future byte is enough because the queue is in time order.
  while (!input_.empty() && static_cast<int32_t>(input_.front().time - now) <= 0) {
    input_.pop_front();
    ++dropped;
  }
  events_.push_back({"discard", std::to_string(dropped), now});
  return LineResult::Done;
}

// Ends with whichever comes first in virtual time: a byte, the hang-up or the time-out. With a
// limit of 100 ms, a byte due in 40 and a hang-up in 30, the clock moves 30 and the result is
// Broken; with the hang-up in 50 it moves 40 and the byte is read.
LineResult ScriptedDevice::ReadByte(uint8_t& byte, const StopSignal* stop) {
  ++reads_;
  if (before_read) before_read(stop);
  if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
  if (Broken()) return LineResult::Broken;
  // A limit of 0 means that queued input or a hang-up is awaited however far off it is. With
  // neither in sight the read returns TimedOut at once, since nothing could end it.
  const uint64_t limit = timeouts_.ReadTotalMs(1);
  const uint32_t now = clock_.TickCount();
  // A hang-up within the read's time-out ends it then.
  const auto wait_until_broken = [&]() -> std::optional<uint32_t> {
    if (!broken_at_) return std::nullopt;
    // The check of Broken above has ruled out a hang-up in the past, so this unsigned difference
    // is the true time left.
    const uint32_t left = *broken_at_ - now;
    if (limit != 0 && left > limit) return std::nullopt;
    return left;
  };
  if (!input_.empty()) {
    const uint32_t wait = input_.front().time - now;
    const bool due = static_cast<int32_t>(wait) <= 0;
    const auto hang_up = wait_until_broken();
    // A byte that is already due is delivered without moving the clock. One due at the same tick
    // as the hang-up is lost, because its wait must be strictly shorter.
    if ((due || limit == 0 || wait <= limit) && (!hang_up || due || wait < *hang_up)) {
      if (!due) clock_.Advance(wait);
      byte = input_.front().byte;
      input_.pop_front();
      return LineResult::Done;
    }
  }
  if (const auto hang_up = wait_until_broken()) {
    clock_.Advance(*hang_up);
    return LineResult::Broken;
  }
  clock_.Advance(static_cast<uint32_t>(limit));
  return LineResult::TimedOut;
}

LineResult ScriptedDevice::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  if (before_write) before_write(stop);
  if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
  if (Broken()) return LineResult::Broken;
  if (stuck_) {
    // A stuck line uses up the full time allowed for a write of this size. The bytes are not
    // recorded and do not reach the responder.
    clock_.Advance(static_cast<uint32_t>(
        std::chrono::ceil<std::chrono::milliseconds>(WriteBound(count, baud())).count()));
    events_.push_back({"write-timed-out", std::to_string(count), clock_.TickCount()});
    return LineResult::TimedOut;
  }
  WriteRecord record{open_name_, clock_.TickCount(), config_ ? DescribeLineConfig(*config_) : "",
                     baud(), Bytes(data, data + count)};
  writes_.push_back(record);
  // The write itself takes no virtual time. Its line time is added to the backlog, which
  // WaitUntilSent later lets pass. Record and backlog are updated before the responder runs, so a
  // responder that looks at the device finds this write included.
  backlog_.Written(count, baud(), VirtualNow());
  if (responder) responder(*this, writes_.back());
  return LineResult::Done;
}

std::chrono::microseconds ScriptedDevice::LineTimeLeft() const { return backlog_.Left(VirtualNow()); }

void ScriptedDevice::NoteAnswer() {
  backlog_.Answered();
  events_.push_back({"answer", "", clock_.TickCount()});
}

// Presents the virtual tick count as a steady_clock time, the type the backlog calculates with, so
// real time does not enter into it.
std::chrono::steady_clock::time_point ScriptedDevice::VirtualNow() const {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clock_.TickCount()));
}

LineResult ScriptedDevice::WaitUntilSent(const StopSignal* stop) {
  if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
  if (!open_) return LineResult::Done;  // nothing of ours is on the line
  if (Broken()) return LineResult::Broken;
  // Rounded up to whole milliseconds, the clock's unit: 1.2 ms left advances it by 2, so that no
  // part of the output is still on the line afterwards.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(LineTimeLeft()).count();
  clock_.Advance(static_cast<uint32_t>(left));
  events_.push_back({"drain", std::to_string(left), clock_.TickCount()});
  return LineResult::Done;
}

// Counts from the current virtual time; a delay of 0 breaks the line at once. Opening a port again
// cancels it.
void ScriptedDevice::HangUpAfter(uint32_t delay) { broken_at_ = clock_.TickCount() + delay; }

// Queues the first byte `delay` ms from now and each further one `spacing` ms later. If the last
// queued byte is due in 50 ms, a reply with delay 20 also starts at 50, which keeps the queue in
// the time order that ReadByte and DiscardInput depend on.
void ScriptedDevice::SendAfter(uint32_t delay, const Bytes& bytes, uint32_t spacing) {
  uint32_t at = clock_.TickCount() + delay;
  // Output already queued goes first, as on a real line.
  if (!input_.empty() && static_cast<int32_t>(input_.back().time - at) > 0) at = input_.back().time;
  for (uint8_t byte : bytes) {
    input_.push_back({at, byte});
    at += spacing;
  }
}

void ScriptedDevice::ClearInput() { input_.clear(); }
size_t ScriptedDevice::PendingInput() const { return input_.size(); }

Bytes ScriptedDevice::Wire() const {
  Bytes all;
  for (const auto& w : writes_) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
  return all;
}

Bytes ScriptedDevice::WireAt(uint32_t rate) const {
  Bytes all;
  for (const auto& w : writes_) {
    if (w.baud == rate) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
  }
  return all;
}

namespace {

constexpr uint8_t kOpener = 0x5B;
constexpr uint8_t kCloser = 0x5D;

uint16_t LittleEndianWord(const Bytes& bytes, size_t at) {
  // The low byte comes first: 0x34 0x12 gives 0x1234. The caller makes sure that at + 1 is within
  // the frame.
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// A data frame of `data` bytes is complete when its closer stands after the
// checksum and the little-endian words from the address on, checksum
// included, XOR to zero (an odd last data byte stays out of the words).
bool DataFrameFits(const Bytes& frame, size_t data) {
  // Opener, length word, address, data, checksum and closer: ten bytes around the data.
  const size_t size = 1 + 2 + 4 + data + 2 + 1;
  if (frame.size() != size || frame.back() != kCloser) return false;
  uint16_t sum = 0;
  // Starts at the address and stops before the checksum. Four data bytes give words at 3, 5, 7 and
  // 9. With five, the byte at 11 has no partner and is left out, and the checksum stands at 12.
  for (size_t at = 3; at + 1 < 7 + data; at += 2) sum ^= LittleEndianWord(frame, at);
  return (sum ^ LittleEndianWord(frame, 7 + data)) == 0;
}

}  // namespace

bool IsCompleteFrame(const Bytes& frame) {
  if (frame.size() < 6 || frame[0] != kOpener) return false;
  if (frame == Bytes{kOpener, 0, 0, 0, 0, kCloser}) return true;
  // This word has its high byte first, unlike the checksummed words, and counts the data in 16-bit
  // words plus two. The value 4 stands for 4 data bytes, and 514 for 1024.
  const size_t length_word = static_cast<size_t>(frame[1] << 8 | frame[2]);
  if (length_word < 2) return false;
  const size_t even = 2 * (length_word - 2);
  // An odd data length has the same length word as the even one below it, so both sizes are tried:
  // for the value 4, a frame of 14 or of 15 bytes.
  return DataFrameFits(frame, even) || DataFrameFits(frame, even + 1);
}

void FakeReceiver::Attach(ScriptedDevice& device) {
  // The lambda keeps a pointer to this receiver, which must therefore live as long as the device
  // may call it. Any responder set earlier is replaced.
  device.responder = [this](ScriptedDevice& dev, const ScriptedDevice::WriteRecord& w) {
    for (uint8_t byte : w.bytes) TakeByte(dev, byte, w.baud);
  };
}

void FakeReceiver::TakeByte(ScriptedDevice& dev, uint8_t byte, uint32_t baud) {
  // Once upload mode is entered, bytes no longer reach the sentence code below, and those sent at
  // a rate other than 115200 are ignored.
  if (in_upload) {
    if (baud == 115200) TakeUploadByte(dev, byte);
    return;
  }
  // Comes before the check of the sentence rate, so at 115200 this byte does not become part of a
  // sentence, even with answer_ok off.
  if (baud == 115200 && byte == 0x55) {
    if (answer_ok) dev.SendAfter(1, Bytes{0x55});
    return;
  }
  if (baud == 115200 && byte == 0x6A) {
    in_upload = true;
    return;
  }
  if (baud != nmea_rate) {  // line noise at another rate breaks the sentence
    sentence.clear();
    return;
  }
  sentence.push_back(static_cast<char>(byte));
  if (byte != '\n') return;
  const std::string text = std::move(sentence);
  // A moved-from string has an unspecified value; clearing it makes sure the next sentence starts
  // empty.
  sentence.clear();
  // The whole line has to match the query, line ending included, whereas an upload command is
  // recognised by its beginning alone.
  if (text == VersionQuery() && answer_version) {
    dev.SendAfter(reply_delay_ms, version_line);
  } else if (text.rfind("$PMGNCMD,MPUPLOAD,", 0) == 0) {
    ++commands_seen;
    // With hello_after_commands at 2, the first command gets no reply, and the second and each
    // later one is answered after 500 ms.
    if (send_hello && commands_seen >= hello_after_commands) dev.SendAfter(500, Bytes{0xAA});
  }
}

void FakeReceiver::TakeUploadByte(ScriptedDevice& dev, uint8_t byte) {
  if (partial.empty()) {
    // Counts as the erase command between frames only. Inside a frame the same value is ordinary
    // content and goes into partial.
    if (byte == 0x69 && legacy_erase) dev.SendAfter(erase_ms, Bytes{0x77});
    if (byte == kOpener) partial.push_back(byte);
    return;
  }
  partial.push_back(byte);
  // Checked after each byte, because the closer's value may also occur within the data; length and
  // checksum tell whether the frame really ends here. Until then, everything received is added to
  // the same frame.
  if (IsCompleteFrame(partial)) FrameComplete(dev);
}

// Stores the frame and answers it if it carries a block. The end frame and, with legacy_erase, the
// very first frame get no reply and do not count as data frames.
void FakeReceiver::FrameComplete(ScriptedDevice& dev) {
  frames.push_back(std::move(partial));
  partial.clear();
  const Bytes& frame = frames.back();
  if (frame == Bytes{kOpener, 0, 0, 0, 0, kCloser}) return;
  const bool size_frame = legacy_erase && frames.size() == 1;
  if (size_frame) return;
  // The count goes up even for a frame left unanswered. With silent_frame at 2, the third data
  // frame gets no reply, and if it is sent again it counts as index 3 and is answered.
  const size_t index = data_frames_seen++;
  if (!answer_frames || (silent_frame && *silent_frame == index)) return;
  // The reply has one byte for the index, so data frame 256 is answered with 0 again.
  dev.SendAfter(frame_reply_delay_ms, Bytes{0x8E, 0x00, 0x01, 0x8E, 0x00, static_cast<uint8_t>(index)});
}
