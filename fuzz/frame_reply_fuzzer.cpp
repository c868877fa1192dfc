// The reader of a receiver's reply to a data frame (ReadFrameReply), fed
// whatever a receiver could send after a frame, at 115200 baud with pauses,
// through the scripted device in virtual time. Options: none.
//
// What must hold for any reply:
// - the text is "(values)" or "Error:    (values)", each value upper-case
//   hex without leading zeros and a blank, with at most one
//   "... N more ... " standing for the values left out between the first 64
//   and the last 64;
// - one value per read, in order: a byte that came shows as itself;
// - "(...)" only after a marker whose two following reads end the reply;
//   "Error:" only when the last read brought nothing;
// - at most five reads bring nothing (a silent search read ends the reply,
//   two fixed pairs of two), so the reader waits at most 5 x 1.5 s beyond
//   the last byte it took;
// - the text stays short however long the receiver talks.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "domain/port_operations.h"
#include "protocol/frames.h"
#include "support/test_link.h"
#include "timed_input.h"

namespace {

constexpr uint32_t kLineRate = 115200;
constexpr size_t kKeptValues = 64;  // at each end of a long reply
constexpr uint32_t kReadTimeoutMs = 1500;
constexpr size_t kMaxSilentReads = 5;
// "Error:    (" + 128 values of up to three characters + the elision with a
// 20-digit count + ")".
constexpr size_t kMaxTextSize = 11 + 2 * kKeptValues * 3 + 30 + 1;

[[noreturn]] void Fail(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "frame reply: %s\n  text: %s\n", what.c_str(), text.c_str());
  std::abort();
}

// The scripted device, with every read's result kept in order.
class ReadLog : public SerialDevice {
 public:
  struct Read {
    bool came;
    uint8_t byte;
    uint32_t done_at;  // virtual ms when the read returned
  };
  ReadLog(ScriptedDevice& inner, VirtualClock& clock) : inner_(inner), clock_(clock) {}

  bool Open(const std::string& name, const StopSignal* stop) override {
    return inner_.Open(name, stop);
  }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  void SetTimeouts(const CommTimeouts& timeouts) override { inner_.SetTimeouts(timeouts); }
  LineResult Configure(const LineConfig& config, const StopSignal* stop) override {
    return inner_.Configure(config, stop);
  }
  LineResult DiscardInput(const StopSignal* stop) override { return inner_.DiscardInput(stop); }
  LineResult ReadByte(uint8_t& byte, const StopSignal* stop) override {
    const LineResult result = inner_.ReadByte(byte, stop);
    const bool came = result == LineResult::Done;
    reads.push_back({came, came ? byte : uint8_t{0}, clock_.TickCount()});
    return result;
  }
  LineResult Write(const uint8_t* data, size_t count, const StopSignal* stop) override {
    return inner_.Write(data, count, stop);
  }
  LineResult WaitUntilSent(const StopSignal* stop) override { return inner_.WaitUntilSent(stop); }
  void NoteAnswer() override { inner_.NoteAnswer(); }
  std::chrono::microseconds LineTimeLeft() const override { return inner_.LineTimeLeft(); }
  LineAbilities Abilities() const override { return inner_.Abilities(); }

  std::vector<Read> reads;

 private:
  ScriptedDevice& inner_;
  VirtualClock& clock_;
};

struct ObservedLink {
  VirtualClock clock{1000};
  ScriptedDevice script{clock};
  ReadLog device{script, clock};
  TestFeedback feedback;
  SettingsModel settings;
  UploadState state{device};
  UploadContext ctx{state, clock, feedback, settings, nullptr};
};

struct ShownValues {
  bool error = false;
  std::vector<int> head;  // up to the elision, or all values when there is none
  uint64_t left_out = 0;
  bool elided = false;
  std::vector<int> tail;
};

// Reads the text back; any text out of form fails the run.
ShownValues ParseReplyText(const std::string& text) {
  ShownValues shown;
  std::string_view rest = text;
  if (rest.starts_with("Error:    ")) {
    shown.error = true;
    rest.remove_prefix(10);
  }
  if (!rest.starts_with("(") || !rest.ends_with(")")) Fail("not in parentheses", text);
  rest = rest.substr(1, rest.size() - 2);
  while (!rest.empty()) {
    if (rest.starts_with("... ")) {
      if (shown.elided) Fail("two elisions", text);
      rest.remove_prefix(4);
      const size_t blank = rest.find(' ');
      if (blank == std::string_view::npos || blank == 0) Fail("elision without a count", text);
      for (char c : rest.substr(0, blank)) {
        if (c < '0' || c > '9') Fail("elision count not decimal", text);
      }
      shown.left_out = std::stoull(std::string(rest.substr(0, blank)));
      rest.remove_prefix(blank + 1);
      if (!rest.starts_with("more ... ")) Fail("elision not closed", text);
      rest.remove_prefix(9);
      shown.elided = true;
      continue;
    }
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos || blank == 0 || blank > 2) {
      Fail("value not followed by a blank", text);
    }
    const std::string_view digits = rest.substr(0, blank);
    if (digits.size() == 2 && digits[0] == '0') Fail("leading zero", text);
    int value = 0;
    for (char c : digits) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) Fail("not upper-case hex", text);
      value = value * 16 + d;
    }
    (shown.elided ? shown.tail : shown.head).push_back(value);
    rest.remove_prefix(blank + 1);
  }
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TimedInput input = ReadTimedInput(data, size, ByteTimeUs(kLineRate));

  ObservedLink link;
  link.script.AddPort("COM1");
  link.state.PortTimeouts = kStandardTimeouts;
  if (!OpenPort(link.ctx, "COM1")) std::abort();
  if (!ApplyLineSettings(link.ctx, LineConfig{115200, 8, LineConfig::Parity::None, 1})) std::abort();
  const uint32_t start = link.clock.TickCount();
  for (const TimedByte& b : input.bytes) {
    link.script.SendAfter(static_cast<uint32_t>(b.at_us / 1000), Bytes{b.value});
  }

  const std::string text = ReadFrameReply(link.ctx);

  if (text.size() > kMaxTextSize) Fail("text longer than " + std::to_string(kMaxTextSize), text);
  const ShownValues shown = ParseReplyText(text);
  const auto& reads = link.device.reads;
  if (reads.empty()) Fail("no read at all", text);

  // One value per read: the first 64 and the last 64 shown, the rest counted.
  std::vector<std::pair<size_t, int>> positions;  // read index -> value shown
  if (shown.elided) {
    if (shown.head.size() != kKeptValues || shown.tail.size() != kKeptValues) {
      Fail("elision not between 64 and 64 values", text);
    }
    if (shown.head.size() + shown.left_out + shown.tail.size() != reads.size()) {
      Fail("values and left-out count do not add up to " + std::to_string(reads.size()) + " reads",
           text);
    }
    for (size_t i = 0; i < kKeptValues; ++i) {
      positions.push_back({i, shown.head[i]});
      positions.push_back({reads.size() - kKeptValues + i, shown.tail[i]});
    }
  } else {
    if (shown.head.size() != reads.size()) {
      Fail(std::to_string(shown.head.size()) + " values for " + std::to_string(reads.size()) + " reads",
           text);
    }
    if (reads.size() > 2 * kKeptValues) Fail("long reply shown whole", text);
    for (size_t i = 0; i < reads.size(); ++i) positions.push_back({i, shown.head[i]});
  }
  for (const auto& [index, value] : positions) {
    if (reads[index].came && reads[index].byte != value) {
      Fail("read " + std::to_string(index) + " brought " + std::to_string(reads[index].byte) +
               " but shows " + std::to_string(value),
           text);
    }
  }

  size_t silent = 0;
  size_t markers = 0;
  uint32_t last_byte_at = start;
  for (const auto& r : reads) {
    if (!r.came) ++silent;
    if (r.came && r.byte == kReplyMarker) ++markers;
    if (r.came) last_byte_at = r.done_at;
  }
  if (shown.error) {
    if (reads.back().came) Fail("error text after a read that brought a byte", text);
  } else {
    if (reads.size() < 3 || markers < 2) Fail("reply text without two markers", text);
    const auto& marker = reads[reads.size() - 3];
    if (!marker.came || marker.byte != kReplyMarker) {
      Fail("reply does not end with a marker and its pair", text);
    }
  }
  if (silent > kMaxSilentReads) Fail(std::to_string(silent) + " reads brought nothing", text);
  const uint32_t waited = link.clock.TickCount() - last_byte_at;
  if (waited > kMaxSilentReads * kReadTimeoutMs) {
    Fail("waited " + std::to_string(waited) + " ms after the last byte", text);
  }
  return 0;
}
