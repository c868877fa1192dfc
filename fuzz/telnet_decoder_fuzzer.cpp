// The network client's Telnet decoder, fed whatever a server (or anything
// else listening at that address) may send. The first input byte chooses
// where the rest is cut into reads; the rest is the connection's bytes.
//
// What must hold:
// - the data and the commands that come out do not depend on how the bytes
//   were cut into reads: one read, one byte a read, and the input's own cuts
//   give the same sequence;
// - no data byte is made up: without any IAC in the input, the data is the
//   input itself;
// - a sub-negotiation keeps at most kMaxValue value bytes;
// - data encoded for the connection (IAC doubled) decodes back to itself,
//   with no command, however it is cut.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "serial/network/telnet_codec.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "telnet decoder: %s\n", what);
  std::abort();
}

// What came out, in order: data runs joined, each command as its own entry.
struct Recorded : telnet::Decoder::Sink {
  struct Entry {
    bool is_data = true;
    std::vector<uint8_t> data;
    telnet::Command command;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;

  void OnData(std::span<const uint8_t> data) override {
    if (data.empty()) return;
    if (entries.empty() || !entries.back().is_data) entries.push_back({true, {}, {}});
    entries.back().data.insert(entries.back().data.end(), data.begin(), data.end());
  }
  void OnCommand(const telnet::Command& command) override {
    if (command.value.size() > telnet::Decoder::kMaxValue) Fail("a sub-negotiation kept too much");
    entries.push_back({false, {}, command});
  }
};

// Feeds `bytes` in reads that end after each position where `cut` says so.
std::vector<Recorded::Entry> Decode(std::span<const uint8_t> bytes, uint8_t cut_pattern, bool every_byte) {
  telnet::Decoder decoder;
  Recorded out;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const bool cut = every_byte || ((bytes[i] ^ cut_pattern) & 0x07) == 0;
    if (cut || i + 1 == bytes.size()) {
      decoder.Feed(bytes.subspan(start, i + 1 - start), out);
      start = i + 1;
    }
  }
  return out.entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t cut_pattern = data[0];
  const std::span<const uint8_t> stream(data + 1, size - 1);

  const auto whole = Decode(stream, cut_pattern, false);
  {
    telnet::Decoder decoder;
    Recorded once;
    decoder.Feed(stream, once);
    if (once.entries != whole) Fail("the input's own cuts changed what came out");
  }
  if (Decode(stream, cut_pattern, true) != whole) Fail("one byte a read changed what came out");

  bool has_iac = false;
  for (uint8_t byte : stream) has_iac = has_iac || byte == telnet::kIac;
  if (!has_iac) {
    const bool same = stream.empty() ? whole.empty()
                                     : whole.size() == 1 && whole[0].is_data &&
                                           whole[0].data == std::vector<uint8_t>(stream.begin(), stream.end());
    if (!same) Fail("data without IAC did not come out as it went in");
  }

  std::vector<uint8_t> encoded;
  telnet::AppendData(encoded, stream);
  const auto back = Decode(encoded, cut_pattern, false);
  const bool round_trip =
      stream.empty() ? back.empty()
                     : back.size() == 1 && back[0].is_data &&
                           back[0].data == std::vector<uint8_t>(stream.begin(), stream.end());
  if (!round_trip) Fail("encoded data did not decode back to itself");
  return 0;
}
