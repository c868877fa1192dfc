#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "frame_parser.h"
#include "trace_reader.h"

namespace gpsupload::sim {

// What a replay plays of a trace: the writes and reads on one port, and its opens. A
// search over several ports wrote to the others first; those bytes went to other
// devices, so the port replayed is the one the host opened last.
struct ReplayScript {
  std::string port;              // as the trace names it; empty when it records no open
  std::vector<TraceLine> lines;  // kWrite, kRead and kOpen lines of that port, in order
  std::size_t left_out = 0;      // write and read lines of other ports
};

// The script of a trace, or why there is nothing to replay.
std::variant<ReplayScript, std::string> MakeReplayScript(const std::vector<TraceLine>& trace);

// The receiver's side of a recorded trace as a state machine free of I/O, like
// Receiver: the caller reports what the host does (opens and closes of its port, the
// bytes it writes with the speed its end of the line was set to) and puts on the line
// whatever bytes come back.
//
// The host's bytes must be the recorded writes, in order and at the recorded speed. The
// bytes the host read go out once the host has written everything recorded before
// them, as long after its last write (or its open of the port) as the trace has them
// read, and only while the host's line is at the speed it read them at. The first
// departure from the recording is reported; from then on nothing more is sent, as from
// a receiver that has gone quiet, until the host lets go of the port.
class Replay {
 public:
  using LogSink = std::function<void(const std::string&)>;

  // A host's bytes may reach the line after it reports the close that follows them;
  // a close is judged once the port has stayed closed this long.
  static constexpr Micros kCloseSettle{100'000};
  // How often the host's line speed is looked at while bytes wait for it.
  static constexpr Micros kRatePoll{5'000};
  // How long a departure's report waits for more of the host's bytes to show.
  static constexpr Micros kReportWait{100'000};
  // Bytes of the recording and of the host a report shows at most.
  static constexpr std::size_t kShownBytes = 8;

  explicit Replay(ReplayScript script, LogSink log = {});

  // Each returns the bytes to send to the host now.
  std::vector<std::uint8_t> OnHostOpened(std::uint32_t host_rate, Micros now);
  void OnHostClosed(Micros now);
  std::vector<std::uint8_t> OnHostBytes(std::span<const std::uint8_t> bytes,
                                        std::uint32_t host_rate, Micros now);
  std::vector<std::uint8_t> OnTime(std::uint32_t host_rate, Micros now);
  // When OnTime next has something to do, if ever.
  std::optional<Micros> NextDeadline() const;
  // The run ends before the replay did (time-out, signal): it ends where it stands.
  void OnEnd(std::uint32_t host_rate, Micros now);

  // The one-line report, once, when it is complete.
  std::optional<std::string> TakeReport();
  // Decided, reported, and the host has let go of the port.
  bool Finished() const;
  // The host followed the recording to its end.
  bool Followed() const { return verdict_ == Verdict::kFollowed; }

 private:
  enum class Verdict { kUndecided, kFollowed, kDeparted, kEnded };
  struct Anchor {
    std::uint32_t trace_ms;
    Micros at;
    std::size_t line;
  };
  struct Departure {
    std::string head;
    std::string tail;
    std::size_t want = 0;  // host bytes to show between head and tail
    std::vector<std::uint8_t> got;
    Micros since{0};
  };

  // Passes the opens the host has made and sends every read that is due.
  void Advance(std::uint32_t host_rate, Micros now, std::vector<std::uint8_t>& out);
  std::optional<Micros> DueAt(const TraceLine& line) const;
  void CompleteWrite(const TraceLine& line, Micros now);
  void JudgeClose(Micros now);
  void Depart(std::string head, std::string tail, std::size_t want,
              std::span<const std::uint8_t> host_bytes, Micros now);
  void MakeReportIfComplete(Micros now, bool final);
  // Up to kShownBytes of the recorded writes from the cursor on.
  std::vector<std::uint8_t> ExpectedFromCursor() const;
  // "at line N" (", byte K" within a write or when asked), or "after its last line (N)".
  std::string Where(bool with_byte) const;
  std::string FollowedReport() const;
  bool HostLetGo(Micros now) const;
  void Log(const std::string& line) const;

  std::vector<TraceLine> lines_;
  std::size_t last_line_ = 0;
  bool checks_opens_ = false;
  LogSink log_;

  std::size_t cursor_ = 0;
  std::size_t offset_ = 0;  // into the write line at the cursor
  std::optional<Anchor> anchor_;
  std::deque<Micros> unclaimed_opens_;
  int open_count_ = 0;
  std::optional<Micros> closed_at_;
  bool close_judged_ = false;
  std::size_t rate_wait_logged_ = 0;
  std::size_t write_group_first_ = 0;
  std::size_t write_group_bytes_ = 0;

  Verdict verdict_ = Verdict::kUndecided;
  std::optional<Departure> departure_;
  std::optional<std::string> report_;
  bool report_taken_ = false;
  Micros last_now_{0};
  std::size_t host_bytes_ = 0;
  std::size_t answered_bytes_ = 0;
};

}  // namespace gpsupload::sim
