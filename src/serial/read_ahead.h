#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "serial/serial_device.h"
#include "serial/runtime/stop_signal.h"

// The line's bytes read ahead of the protocol: a backend takes what has come
// in one go, and the protocol reads it a byte at a time. Every backend reads
// through this, so a byte is handed out once, in order, and a stop is seen
// before a byte that was read ahead.
class ReadAhead {
 public:
  // Unread bytes beyond this are dropped, the newest, as a full receive
  // buffer drops them: a far end that floods holds no more memory here.
  static constexpr size_t kLimit = 64 * 1024;

  bool HasByte() const { return next_ < bytes_.size(); }
  void Clear() {
    bytes_.clear();
    next_ = 0;
  }
  void Append(const uint8_t* data, size_t count) {
    if (!HasByte()) {
      Clear();
    } else if (next_ * 2 >= bytes_.size()) {
      // Bytes handed out are let go once they are half of what is kept.
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(next_));
      next_ = 0;
    }
    const size_t room = kLimit - std::min(kLimit, bytes_.size() - next_);
    bytes_.insert(bytes_.end(), data, data + std::min(count, room));
  }

  // The next byte: one read ahead, else the first of what `fill(stop)` adds.
  // `fill` returns the backend's result; Done means it added bytes. (Not
  // `byte`: the Windows headers have a type of that name.)
  template <class Fill>
  LineResult ReadByte(uint8_t& value, const StopSignal* stop, Fill fill) {
    if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
    if (!HasByte()) {
      const LineResult filled = fill(stop);
      if (filled != LineResult::Done) return filled;
      if (!HasByte()) return LineResult::TimedOut;
    }
    value = bytes_[next_++];
    return LineResult::Done;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t next_ = 0;
};
