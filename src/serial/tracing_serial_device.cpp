#include "serial/tracing_serial_device.h"

#include <cinttypes>

#include "serial/runtime/clock.h"

namespace {

constexpr size_t kBytesPerLine = 16;

// A frame's worth of hex is written before the frame goes out, so it is
// formatted by table: a printf per byte held up every frame on a slow machine.
void AppendHex(std::string& text, const uint8_t* data, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) text += ' ';
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0x0F];
  }
}

// A port's name as the trace writes it: a line end or another control byte
// in a name would split the line or act on a terminal, so they go as \xNN.
std::string Printable(const std::string& name) {
  std::string text;
  for (const char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

TracingSerialDevice::TracingSerialDevice(SerialDevice& inner, Clock& clock, std::FILE* trace, std::string mark)
    : inner_(inner),
      clock_(clock),
      trace_(trace),
      mark_(mark.empty() ? "" : Printable(mark) + ": "),
      start_ms_(clock.TickCount()) {}

TracingSerialDevice::~TracingSerialDevice() {
  std::lock_guard lock(mutex_);
  FlushReads();
}

void TracingSerialDevice::Line(char direction, const std::string& text) {
  Line(direction, text, clock_.TickCount());
}

void TracingSerialDevice::Line(char direction, const std::string& text, uint32_t at) {
  if (trace_ == nullptr) return;
  std::string line = LineStart(direction, at);
  line += text;
  line += '\n';
  Emit(line);
}

std::string TracingSerialDevice::LineStart(char direction, uint32_t at) const {
  const uint32_t elapsed = at - start_ms_;
  const uint32_t baud = baud_.load();
  char rate[16];
  if (baud == 0) {
    std::snprintf(rate, sizeof rate, "%s", "-");
  } else {
    std::snprintf(rate, sizeof rate, "%" PRIu32, baud);
  }
  char start[64];
  std::snprintf(start, sizeof start, "%6" PRIu32 ".%03" PRIu32 " %6s %c ", elapsed / 1000, elapsed % 1000, rate,
                direction);
  return mark_ + start;
}

void TracingSerialDevice::Emit(const std::string& lines) {
  // One write and one flush for all of a call's lines: what was traced is on
  // disk before the call goes on, without a system call per line.
  std::fwrite(lines.data(), 1, lines.size(), trace_);
  std::fflush(trace_);
}

void TracingSerialDevice::Notes() {
  if (trace_ == nullptr) return;
  for (const std::string& note : inner_.LastNotes()) Line('=', note);
}

void TracingSerialDevice::FlushReads() {
  if (pending_count_ == 0) return;
  // Stamped with the time its first byte came.
  Line('<', pending_reads_, pending_since_);
  pending_reads_.clear();
  pending_count_ = 0;
}

bool TracingSerialDevice::Open(const std::string& name, const StopSignal* stop) {
  std::lock_guard lock(mutex_);
  FlushReads();
  const bool opened = inner_.Open(name, stop);
  baud_ = 0;
  if (opened) {
    Line('=', "open " + Printable(name));
  } else {
    const std::string reason = inner_.LastOpenError();
    Line('=', "open " + Printable(name) + " failed" + (reason.empty() ? "" : ": " + reason));
  }
  Notes();
  return opened;
}

void TracingSerialDevice::Close() {
  std::lock_guard lock(mutex_);
  FlushReads();
  if (inner_.IsOpen()) Line('=', "close");
  inner_.Close();
  baud_ = 0;
}

void TracingSerialDevice::SetTimeouts(const CommTimeouts& timeouts) {
  // A read on another thread words its silent line from these.
  std::lock_guard lock(mutex_);
  timeouts_ = timeouts;
  inner_.SetTimeouts(timeouts);
}

LineResult TracingSerialDevice::Configure(const LineConfig& config, const StopSignal* stop) {
  std::lock_guard lock(mutex_);
  FlushReads();
  const LineResult result = inner_.Configure(config, stop);
  if (result == LineResult::Done) baud_ = config.rate;
  Line('=', "line " + DescribeLineConfig(config) + (result == LineResult::Done ? "" : " (not applied)"));
  Notes();
  if (result == LineResult::Broken) Line('=', "port went away");
  return result;
}

LineResult TracingSerialDevice::DiscardInput(const StopSignal* stop) {
  const LineResult result = inner_.DiscardInput(stop);
  if (result == LineResult::Broken && trace_ != nullptr) {
    std::lock_guard lock(mutex_);
    FlushReads();
    Line('=', "port went away");
  }
  return result;
}

LineResult TracingSerialDevice::ReadByte(uint8_t& byte, const StopSignal* stop) {
  const LineResult result = inner_.ReadByte(byte, stop);
  // Without a trace nothing needs the text of a byte: no work per byte.
  if (trace_ == nullptr) return result;
  std::lock_guard lock(mutex_);
  // What the line reported (an overrun, a framing error) goes in before the
  // bytes that came after it.
  std::vector<std::string> line_notes = inner_.TakeLineNotes();
  if (!line_notes.empty()) {
    FlushReads();
    for (const std::string& note : line_notes) Line('=', note);
  }
  if (result == LineResult::Broken) {
    FlushReads();
    Line('=', "port went away");
    return result;
  }
  if (result == LineResult::Stopped) {
    // The upload was stopped while it waited: that says nothing of the
    // receiver, and a replay must not take it for a silent one.
    FlushReads();
    Line('=', "read stopped");
    return result;
  }
  if (result != LineResult::Done) {
    FlushReads();
    Line('<', "(no byte within " + std::to_string(timeouts_.ReadTotalMs(1)) + " ms)");
    return result;
  }
  if (pending_count_ == 0) {
    pending_since_ = clock_.TickCount();
  } else {
    pending_reads_ += ' ';
  }
  AppendHex(pending_reads_, &byte, 1);
  if (++pending_count_ == kBytesPerLine) FlushReads();
  return result;
}

LineResult TracingSerialDevice::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  if (trace_ != nullptr) {
    std::lock_guard lock(mutex_);
    FlushReads();
    const std::string start = LineStart('>', clock_.TickCount());
    std::string lines;
    lines.reserve((count / kBytesPerLine + 1) * (start.size() + 3 * kBytesPerLine));
    for (size_t offset = 0; offset < count; offset += kBytesPerLine) {
      const size_t n = count - offset < kBytesPerLine ? count - offset : kBytesPerLine;
      lines += start;
      AppendHex(lines, data + offset, n);
      lines += '\n';
    }
    Emit(lines);
  }
  const LineResult result = inner_.Write(data, count, stop);
  if (trace_ != nullptr && result != LineResult::Done && result != LineResult::Stopped) {
    std::lock_guard lock(mutex_);
    Line('=', result == LineResult::Broken ? "port went away" : "write not taken in time");
  }
  return result;
}

LineResult TracingSerialDevice::WaitUntilSent(const StopSignal* stop) {
  const LineResult result = inner_.WaitUntilSent(stop);
  if (result == LineResult::Broken && trace_ != nullptr) {
    std::lock_guard lock(mutex_);
    FlushReads();
    Line('=', "port went away");
  }
  return result;
}
