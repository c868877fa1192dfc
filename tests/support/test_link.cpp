#include "support/test_link.h"

#include <algorithm>

#include "protocol/nmea.h"
#include "serial/stop_signal.h"

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

void VirtualClock::Sleep(uint32_t ms, const StopSignal* stop) {
  sleeps.push_back(ms);
  if (on_sleep) on_sleep(ms, stop);
  if (stop != nullptr && stop->Requested()) return;
  now_ += ms;
}

bool ScriptedDevice::Open(const std::string& name) {
  Close();
  if (ports_.find(name) == ports_.end()) {
    events_.push_back({"open-failed", name, clock_.TickCount()});
    return false;
  }
  open_ = true;
  open_name_ = name;
  config_.reset();
  definition_.clear();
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

void ScriptedDevice::ApplyLineSettings(const std::string& definition) {
  if (!open_) return;
  events_.push_back({"settings", definition, clock_.TickCount()});
  if (auto config = ParseDeviceControl(definition)) {
    config_ = config;
    definition_ = definition;
  }
}

bool ScriptedDevice::ReadByte(uint8_t& byte, const StopSignal* stop) {
  ++reads_;
  if (before_read) before_read(stop);
  if (stop != nullptr && stop->Requested()) return false;
  const uint64_t limit = timeouts_.ReadTotalMs(1);
  const uint32_t now = clock_.TickCount();
  if (open_ && !input_.empty()) {
    const uint32_t wait = input_.front().time - now;
    const bool due = static_cast<int32_t>(wait) <= 0;
    if (due || limit == 0 || wait <= limit) {
      if (!due) clock_.Advance(wait);
      byte = input_.front().byte;
      input_.pop_front();
      return true;
    }
  }
  clock_.Advance(static_cast<uint32_t>(limit));
  return false;
}

void ScriptedDevice::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  if (before_write) before_write(stop);
  if (stop != nullptr && stop->Requested()) return;
  if (!open_) return;
  WriteRecord record{open_name_, clock_.TickCount(), definition_, baud(), Bytes(data, data + count)};
  writes_.push_back(record);
  if (responder) responder(*this, writes_.back());
}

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

void FakeReceiver::Attach(ScriptedDevice& device) {
  device.responder = [this](ScriptedDevice& dev, const ScriptedDevice::WriteRecord& w) {
    const std::string text(w.bytes.begin(), w.bytes.end());
    if (!in_upload) {
      if (w.baud == 115200 && w.bytes == Bytes{0x55}) {
        if (answer_ok) dev.SendAfter(1, Bytes{0x55});
        return;
      }
      if (w.baud == 115200 && w.bytes == Bytes{0x6A}) {
        in_upload = true;
        return;
      }
      if (w.baud != nmea_rate) return;  // line noise at another rate
      if (text == VersionQuery() && answer_version) {
        dev.SendAfter(reply_delay_ms, version_line);
      } else if (text.rfind("$PMGNCMD,MPUPLOAD,", 0) == 0) {
        ++commands_seen;
        if (send_hello && commands_seen >= hello_after_commands) dev.SendAfter(500, Bytes{0xAA});
      }
      return;
    }
    // Upload mode.
    if (w.baud != 115200) return;
    if (pieces == 0) {
      if (w.bytes == Bytes{0x69}) {
        if (legacy_erase) dev.SendAfter(erase_ms, Bytes{0x77});
        return;
      }
      if (w.bytes != Bytes{0x5B}) return;
      partial = w.bytes;
      pieces = 1;
      return;
    }
    if (pieces == 1) partial_is_end = (w.bytes == Bytes{0x00});
    partial.insert(partial.end(), w.bytes.begin(), w.bytes.end());
    ++pieces;
    if (pieces < (partial_is_end ? 6 : 7)) return;
    frames.push_back(partial);
    pieces = 0;
    if (partial_is_end) return;
    const bool size_frame = legacy_erase && frames.size() == 1;
    if (size_frame) return;
    const size_t index = data_frames_seen++;
    if (!answer_frames || (silent_frame && *silent_frame == index)) return;
    dev.SendAfter(20, Bytes{0x8E, 0x00, 0x01, 0x8E, 0x00, static_cast<uint8_t>(index)});
  };
}
