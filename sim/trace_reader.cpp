/*
 * Parses the uploader's text trace into `TraceLine` records and formats bytes back into the
 * trace's hex form. `ReadTrace` takes the stream line by line and hands each non-blank one to
 * `ParseTraceLine`, which takes time, rate and direction off the front of a string view and then
 * reads the remaining text according to the direction. The view gets shorter with each step, so
 * the order of the steps is the grammar of the line. The first refusal ends the reading and is
 * returned in place of the lines.
 */
#include "trace_reader.h"

#include <charconv>
#include <limits>
#include <optional>

namespace gpsupload::sim {
namespace {

constexpr std::string_view kOpenPrefix = "open ";
constexpr std::string_view kClosePrefix = "close";
constexpr std::string_view kNoBytePrefix = "(no byte";
constexpr std::string_view kFailedWithReason = " failed: ";
constexpr std::string_view kFailed = " failed";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at the front of `text` into `value`; false when there are none or
// they overflow.
bool TakeNumber(std::string_view& text, std::uint64_t& value) {
  std::size_t count = 0;
  while (count < text.size() && IsDigit(text[count])) ++count;
  if (count == 0) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + count, value);
  // `from_chars` reports a digit run too large for 64 bits as an error; `text` is shortened only
  // after this check, so a failed call leaves it as it was.
  if (error != std::errc{} || end != text.data() + count) return false;
  text.remove_prefix(count);
  return true;
}

std::optional<std::uint8_t> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

// "24 50 4D": two hex digits a byte, one space between.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes, std::string& reason) {
  if (text.empty()) {
    reason = "no bytes";
    return false;
  }
  while (true) {
    // On later rounds this catches a trailing space: "24 " yields 0x24, loses three characters and
    // comes back empty.
    if (text.empty() || text.front() == ' ') {
      reason = "a space too many between or after the bytes";
      return false;
    }
    // The size is tested before indexing, so a lone last digit such as the "5" in "24 5" is
    // refused and nothing is read past the end.
    const auto high = text.size() >= 2 ? HexDigit(text[0]) : std::nullopt;
    const auto low = text.size() >= 2 ? HexDigit(text[1]) : std::nullopt;
    if (!high || !low || (text.size() > 2 && text[2] != ' ')) {
      reason = "not a hex byte: \"" + std::string(text.substr(0, text.find(' '))) + "\"";
      return false;
    }
    bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    if (text.size() == 2) return true;
    text.remove_prefix(3);
  }
}

// The text of an "=" line: only "open" and "close" at its start mean anything here.
void ParseEvent(std::string_view text, TraceLine& line) {
  if (text.substr(0, kOpenPrefix.size()) == kOpenPrefix) {
    std::string_view port = text.substr(kOpenPrefix.size());
    line.kind = TraceLine::Kind::kOpen;
    // "open COM3 failed: busy" gives the port "COM3"; the reason is cut off here and survives only
    // in `line.text`. The form without a reason must end in " failed".
    if (const auto failed = port.find(kFailedWithReason); failed != std::string_view::npos) {
      line.kind = TraceLine::Kind::kOpenFailed;
      port = port.substr(0, failed);
    } else if (port.size() > kFailed.size() &&
               port.substr(port.size() - kFailed.size()) == kFailed) {
      line.kind = TraceLine::Kind::kOpenFailed;
      port.remove_suffix(kFailed.size());
    }
    line.port = std::string(port);
  } else if (text.substr(0, kClosePrefix.size()) == kClosePrefix) {
    line.kind = TraceLine::Kind::kClose;
  } else {
    line.kind = TraceLine::Kind::kEvent;
  }
}

}  // namespace

std::variant<TraceLine, TraceError> ParseTraceLine(std::string_view text, std::size_t number) {
  TraceLine line;
  line.number = number;
  line.text = std::string(text);
  const auto refuse = [number](std::string reason) {
    return TraceError{number, std::move(reason)};
  };

  // "%6u.%03u": seconds, a point, three digits of milliseconds.
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  std::uint64_t seconds = 0;
  std::uint64_t millis = 0;
  if (!TakeNumber(rest, seconds) || rest.empty() || rest.front() != '.') {
    return refuse("no time at the start of the line");
  }
  rest.remove_prefix(1);
  // The digits are counted by how much the view shrank: exactly three are required, since "12.5"
  // would otherwise be taken as 12 s and 5 ms.
  const std::size_t millis_at = rest.size();
  if (!TakeNumber(rest, millis) || millis_at - rest.size() != 3) {
    return refuse("no time at the start of the line");
  }
  constexpr std::uint64_t kLongest = std::numeric_limits<std::uint32_t>::max();
  // The first test bounds the product before it is formed. The largest time accepted is
  // 4294967.295, which makes 4294967295 ms; 4294967.296 passes the first test and fails the
  // second.
  if (seconds > kLongest / 1000 || seconds * 1000 + millis > kLongest) {
    return refuse("a time beyond the trace's range");
  }
  line.at_ms = static_cast<std::uint32_t>(seconds * 1000 + millis);

  // " %6s": the rate, right-aligned, or "-".
  if (rest.empty() || rest.front() != ' ') return refuse("no rate after the time");
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // "-" leaves `line.rate` at its default of 0.
  if (!rest.empty() && rest.front() == '-') {
    rest.remove_prefix(1);
  } else {
    std::uint64_t rate = 0;
    if (!TakeNumber(rest, rate) || rate > kLongest) return refuse("no rate after the time");
    line.rate = static_cast<std::uint32_t>(rate);
  }

  // " %c %s": the direction and the text.
  if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') {
    return refuse("no direction and text after the rate");
  }
  const char direction = rest[1];
  const std::string_view body = rest.substr(3);
  std::string reason;
  switch (direction) {
    case '>':
      line.kind = TraceLine::Kind::kWrite;
      if (!ParseHexBytes(body, line.bytes, reason)) return refuse(reason);
      break;
    case '<':
      if (body.substr(0, kNoBytePrefix.size()) == kNoBytePrefix) {
        line.kind = TraceLine::Kind::kNoByte;
      } else {
        line.kind = TraceLine::Kind::kRead;
        if (!ParseHexBytes(body, line.bytes, reason)) return refuse(reason);
      }
      break;
    case '=':
      ParseEvent(body, line);
      break;
    default:
      return refuse(std::string("unknown direction '") + direction + "'");
  }
  return line;
}

std::variant<std::vector<TraceLine>, TraceError> ReadTrace(std::istream& in) {
  std::vector<TraceLine> lines;
  std::string text;
  std::size_t number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Blank lines are skipped after counting, so the numbers in errors still match the file.
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    auto parsed = ParseTraceLine(text, number);
    if (auto* error = std::get_if<TraceError>(&parsed)) return *error;
    lines.push_back(std::move(std::get<TraceLine>(parsed)));
  }
  return lines;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace gpsupload::sim
