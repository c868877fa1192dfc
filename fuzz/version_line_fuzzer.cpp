// The probe of one port (ProbePort, and through it the version-line reader
// ReadReplyLine), fed whatever a receiver could send after the version
// query, at its NMEA rate of 4800 baud with pauses, through the scripted
// device in virtual time. Options: bit 0 searches every rate, bits 1-3 pick
// the selected rate otherwise (modulo the number of rates).
//
// What must hold for any output:
// - one query per rate tried, each the 23-byte version query, and the probe
//   is over within 4.5 s of virtual time per rate (2 s of lines, the last
//   begun within them may take 1 s, its last read 1.5 s);
// - a reply taken is a run of bytes the receiver sent, beginning with '$',
//   with a CR or LF only as its last byte, and no longer than what a 4800
//   baud line brings in the 1 s one line may take; it holds the marker
//   with the byte it lost, if any (a line that begins with '$' loses its
//   last byte, and a line cut off by the time limit can end right after the
//   marker);
// - the messages and the state say the same: "Test <rate>:  No responce"
//   for every rate that did not answer, and on an answer the log line, the
//   line settings at the rate that answered and the found event.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "domain/device_control.h"
#include "domain/port_operations.h"
#include "protocol/discovery.h"
#include "protocol/nmea.h"
#include "support/test_link.h"
#include "timed_input.h"

namespace {

constexpr uint32_t kReceiverRate = 4800;
constexpr uint32_t kPerRateLimitMs = 2000 + 1000 + 1500;
constexpr uint32_t kLineLimitMs = 1000;
// The bytes that arrive in one line's time, the one that ends it, and one
// for the rounding of arrivals to whole milliseconds.
constexpr size_t kMaxLine = kLineLimitMs * 1000 / ByteTimeUs(kReceiverRate) + 1 + 1 + 1;

[[noreturn]] void Fail(const std::string& what, const TestLink& link) {
  std::fprintf(stderr, "version line: %s\n", what.c_str());
  for (const auto& line : link.feedback.Log()) std::fprintf(stderr, "  log: %s\n", line.c_str());
  std::abort();
}

// Whether `reply` stands in `payload` somewhere that it, with the byte
// after it if there is one, holds the marker.
bool SentWithMarker(const Bytes& payload, const Bytes& reply) {
  const Bytes marker = ToBytes(std::string(kVersionReplyMarker));
  const auto find_from = [&](Bytes::const_iterator from) {
    return std::search(from, payload.end(), reply.begin(), reply.end());
  };
  for (auto at = find_from(payload.begin()); at != payload.end(); at = find_from(at + 1)) {
    const auto line_end = payload.begin() + static_cast<std::ptrdiff_t>(
        std::min(payload.size(), static_cast<size_t>(at - payload.begin()) + reply.size() + 1));
    if (std::search(at, line_end, marker.begin(), marker.end()) != line_end) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TimedInput input = ReadTimedInput(data, size, ByteTimeUs(kReceiverRate));
  const bool rate_search = (input.options & 1) != 0;

  TestLink link;
  link.device.AddPort("COM1");
  link.state.PortTimeouts = kStandardTimeouts;
  const int rates = link.settings.ItemCount(ChoiceList::Rates);
  link.settings.Choose(ChoiceList::Rates, (input.options >> 1) % rates);
  const int first_position = rate_search ? 0 : link.settings.ChosenIndex(ChoiceList::Rates);
  if (!OpenPort(link.ctx, "COM1")) std::abort();
  // The receiver starts talking with the first query and goes on whatever
  // the rate: it is the same stream however the probe reads it.
  const uint32_t start = link.clock.TickCount();
  for (const TimedByte& b : input.bytes) {
    link.device.SendAfter(static_cast<uint32_t>(b.at_us / 1000), Bytes{b.value});
  }

  const bool answered = ProbePort(link.ctx, "COM1", rate_search);

  const auto& writes = link.device.writes();
  const size_t tried = writes.size();
  if (tried == 0 || tried > static_cast<size_t>(rates - first_position)) {
    Fail(std::to_string(tried) + " queries", link);
  }
  if (!rate_search && tried != 1) Fail("more than one rate without the rate search", link);
  for (const auto& w : writes) {
    if (w.bytes != ToBytes(VersionQuery())) Fail("a write that is not the version query", link);
  }
  const uint32_t elapsed = link.clock.Since(start);
  if (elapsed > tried * kPerRateLimitMs) {
    Fail("probe took " + std::to_string(elapsed) + " ms for " + std::to_string(tried) + " rates", link);
  }

  std::vector<std::string> expected;
  for (size_t i = 0; i + (answered ? 1 : 0) < tried; ++i) {
    const int position = first_position + static_cast<int>(i);
    expected.push_back("Test " + link.settings.Item(ChoiceList::Rates, position) + ":  No responce");
  }
  std::vector<std::string> messages = link.feedback.Messages();
  const std::vector<std::string> log = link.feedback.Log();
  if (!answered) {
    expected.push_back("Communication using COM1 failed");
    if (!(link.state.LineSettings == LineConfig{})) Fail("line settings kept without an answer", link);
    if (!messages.empty() && messages.front() == "Port COM1 opened") messages.erase(messages.begin());
    if (messages != expected) Fail("messages differ from the rates tried", link);
    return 0;
  }

  const std::string rate_text =
      link.settings.Item(ChoiceList::Rates, first_position + static_cast<int>(tried) - 1);
  const std::string prefix = "Received from GPS: ";
  const auto received = std::find_if(log.begin(), log.end(),
                                     [&](const std::string& line) { return line.starts_with(prefix); });
  if (received == log.end()) Fail("answer without the received line", link);
  const std::string reply = received->substr(prefix.size());
  if (reply.empty() || reply.front() != '$') Fail("reply does not begin with '$'", link);
  const size_t line_end = reply.find_first_of("\r\n");
  if (line_end != std::string::npos && line_end + 1 != reply.size()) Fail("line end inside the reply", link);
  if (reply.size() > kMaxLine) Fail("reply of " + std::to_string(reply.size()) + " bytes", link);
  const Bytes payload = input.Payload();
  const Bytes reply_bytes = ToBytes(reply);
  if (!SentWithMarker(payload, reply_bytes)) {
    Fail("reply is not a run of the bytes sent holding the marker", link);
  }

  expected.push_back(*received);
  expected.push_back("OK, Communicated with GPS at " + rate_text);
  if (!messages.empty() && messages.front() == "Port COM1 opened") messages.erase(messages.begin());
  if (messages != expected) Fail("messages differ from the rates tried", link);
  if (!(LineConfigForRate(rate_text) == link.state.LineSettings)) Fail("line settings", link);
  const std::vector<std::string> events = link.feedback.Events();
  if (events.empty() || events.back() != "found COM1 " + rate_text) Fail("no found event at the rate", link);
  return 0;
}
