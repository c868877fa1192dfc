#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gpsupload::sim {

// One line of the trace the uploader writes with --trace:
//   "SSSSSS.mmm RATE D TEXT"
// the time since the trace began, the speed the host had set on its line ("-" before
// any), the direction and what crossed the line. The simulator reads it on its own:
// nothing of the uploader's trace code is used.
struct TraceLine {
  enum class Kind {
    kWrite,       // ">": bytes the host wrote
    kRead,        // "<": bytes the host read, stamped with the time it read the first
    kNoByte,      // "<": a read that timed out
    kOpen,        // "=": the host opened `port`
    kOpenFailed,  // "=": the host's open of `port` failed
    kClose,       // "=": the host closed its port
    kEvent,       // "=": anything else (line settings); only informational
  };

  std::size_t number = 0;  // in the file, counted from 1
  std::uint32_t at_ms = 0;
  std::uint32_t rate = 0;  // 0 where the trace has "-"
  Kind kind = Kind::kEvent;
  std::vector<std::uint8_t> bytes;  // kWrite and kRead
  std::string port;                 // kOpen and kOpenFailed
  std::string text;                 // the line as it stands in the file
};

struct TraceError {
  std::size_t line = 0;
  std::string reason;
};

// One line; a TraceError (with `number`) when it is not a trace line.
std::variant<TraceLine, TraceError> ParseTraceLine(std::string_view text, std::size_t number);

// A whole trace. Empty lines are passed over and a CR before the line end is dropped
// (a trace that went through a mail program); any other line that is not a trace line
// refuses the whole trace.
std::variant<std::vector<TraceLine>, TraceError> ReadTrace(std::istream& in);

// "24 50 4D", as the trace writes bytes.
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace gpsupload::sim
