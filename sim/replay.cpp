/*
 * Plays the device's half of a recorded serial conversation to a live host and decides whether the
 * host repeats its own half. MakeReplayScript cuts a trace down to one port; Replay then moves a
 * cursor over those lines, where host bytes consume writes, host opens consume opens, and Advance
 * emits reads as they fall due. Due times count from an anchor set at an open or a completed
 * write, so all calls need times from one clock that does not run backwards. Once a verdict is set
 * the cursor stands still, and later calls only complete the report and wait for the host to
 * close.
 */
#include "replay.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace gpsupload::sim {
namespace {

using Kind = TraceLine::Kind;

// Rate 0 stands for a speed that is not known; the comparisons below skip a recorded 0, so such a
// line accepts whatever speed the host has.
std::string RateText(std::uint32_t rate) {
  return rate == 0 ? std::string("an unknown speed") : std::to_string(rate);
}

std::string CountOfBytes(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// At most `count` bytes as hex, with "..." when there were more.
std::string HexSample(std::span<const std::uint8_t> bytes, std::size_t count) {
  // first() must not be asked for more than the span holds, hence the min: 3 bytes with a count of
  // 16 give all 3 and no dots.
  std::string text = HexBytes(bytes.first(std::min(count, bytes.size())));
  if (bytes.size() > count) text += " ...";
  return text;
}

}  // namespace

// Works in two passes: one finds the port of the last successful open, the other keeps that port's
// lines. For open A, write, open B, write, read, the script holds the last three lines and
// left_out is 1.
std::variant<ReplayScript, std::string> MakeReplayScript(const std::vector<TraceLine>& trace) {
  if (trace.empty()) return std::string("the trace has no lines");
  const auto last_open = std::find_if(
      trace.rbegin(), trace.rend(), [](const TraceLine& line) { return line.kind == Kind::kOpen; });
  // Failed opens count here too, so a trace in which no open succeeded is refused below, while one
  // without open lines is accepted whole.
  const bool records_opens = std::any_of(trace.begin(), trace.end(), [](const TraceLine& line) {
    return line.kind == Kind::kOpen || line.kind == Kind::kOpenFailed;
  });
  if (records_opens && last_open == trace.rend()) {
    return std::string("the trace has no open of a port that succeeded: nothing to replay");
  }

  ReplayScript script;
  // A trace cut out of a longer one may have no open at all: all of it is one port's.
  bool on_port = !records_opens;
  if (records_opens) script.port = last_open->port;
  for (const TraceLine& line : trace) {
    switch (line.kind) {
      case Kind::kOpen:
        // Ports are compared by name, so earlier sessions on the same port stay in the script,
        // with their open lines for the host to repeat.
        on_port = line.port == script.port;
        if (on_port) script.lines.push_back(line);
        break;
      // Any open closes the port that was open before it, as does a close.
      case Kind::kOpenFailed:
      case Kind::kClose:
        on_port = false;
        break;
      case Kind::kWrite:
      case Kind::kRead:
        if (on_port) {
          script.lines.push_back(line);
        } else {
          ++script.left_out;
        }
        break;
      // These are neither kept nor counted in left_out, so the cursor later meets only opens,
      // writes and reads.
      case Kind::kNoByte:
      case Kind::kEvent:
        break;
    }
  }
  return script;
}

Replay::Replay(ReplayScript script, LogSink log)
    : lines_(std::move(script.lines)), log_(std::move(log)) {
  // With opens in the script, an open by the host has to consume one of them while the replay is
  // undecided; without them, the first open merely starts the clock.
  checks_opens_ = std::any_of(lines_.begin(), lines_.end(),
                              [](const TraceLine& line) { return line.kind == Kind::kOpen; });
  if (!lines_.empty()) last_line_ = lines_.back().number;
  std::string what = "replaying " + std::to_string(lines_.size()) + " trace lines";
  if (!script.port.empty()) what += " of port " + script.port;
  if (script.left_out != 0) {
    what += "; " + std::to_string(script.left_out) + " lines of other ports left out";
  }
  Log(what);
}

void Replay::Log(const std::string& line) const {
  if (log_) log_(line);
}

std::vector<std::uint8_t> Replay::OnHostOpened(std::uint32_t host_rate, Micros now) {
  last_now_ = now;
  ++open_count_;
  // Opening again before the close has settled cancels the judgement of that close.
  closed_at_.reset();
  close_judged_ = false;
  Log("the host opened the port");
  std::vector<std::uint8_t> out;
  if (verdict_ != Verdict::kUndecided) return out;
  if (!checks_opens_) {
    // With no open in the trace, its first line stands for the host's first open.
    if (!anchor_) anchor_ = Anchor{lines_.empty() ? 0 : lines_.front().at_ms, now, 0};
    Advance(host_rate, now, out);
    return out;
  }
  // Advance takes an open off this queue only when the cursor is on an open line. One left over
  // came too early or has no counterpart, for instance a reopen while a recorded write is still
  // outstanding.
  unclaimed_opens_.push_back(now);
  Advance(host_rate, now, out);
  if (!unclaimed_opens_.empty()) {
    unclaimed_opens_.clear();
    Depart(Where(false) + ": it opened the port again where the trace does not", "", 0, {}, now);
  }
  return out;
}

void Replay::OnHostClosed(Micros now) {
  last_now_ = now;
  // A close without a counted open must not take the count below zero, since zero is what marks
  // the port as closed.
  if (open_count_ > 0) --open_count_;
  Log("the host closed the port");
  if (open_count_ == 0) {
    closed_at_ = now;
    close_judged_ = false;
  }
}

// Compares byte by byte, so it does not matter how the host splits or joins its writes: five bytes
// in one call can complete a 2-byte line and the 3-byte line after it.
std::vector<std::uint8_t> Replay::OnHostBytes(std::span<const std::uint8_t> bytes,
                                              std::uint32_t host_rate, Micros now) {
  last_now_ = now;
  host_bytes_ += bytes.size();
  std::vector<std::uint8_t> out;
  if (verdict_ != Verdict::kUndecided) {
    Log("after the departure the host wrote " + CountOfBytes(bytes.size()) + " at " +
        RateText(host_rate) + ": " + HexSample(bytes, 16));
    // The departure may still lack bytes for its report: with 8 wanted and 3 in hand, up to 5 of
    // these are added.
    if (departure_ && !report_ && !report_taken_) {
      const std::size_t room =
          departure_->want - std::min(departure_->want, departure_->got.size());
      const std::size_t take = std::min(room, bytes.size());
      departure_->got.insert(departure_->got.end(), bytes.begin(),
                             bytes.begin() + static_cast<std::ptrdiff_t>(take));
    }
    MakeReportIfComplete(now, false);
    return out;
  }

  for (std::size_t i = 0; i < bytes.size();) {
    // Needed before each byte, as the previous one may have completed a write whose answer is due
    // at once. Without this the cursor would still be on that read, and the next byte would count
    // as written too early.
    Advance(host_rate, now, out);
    const auto rest = bytes.subspan(i);
    if (cursor_ == lines_.size()) {
      Depart(Where(false) + ": it wrote ", " more", kShownBytes, rest, now);
      break;
    }
    const TraceLine& line = lines_[cursor_];
    if (line.kind == Kind::kOpen) {
      Depart(Where(false) + ": it wrote ",
             " without opening the port again as the trace does there", kShownBytes, rest, now);
      break;
    }
    if (line.kind == Kind::kRead) {
      Depart(Where(false) + ": it wrote ", " before reading the receiver's bytes there",
             kShownBytes, rest, now);
      break;
    }
    // The speed is compared before the value, so a byte that is wrong in both is reported as a
    // wrong speed.
    if (line.rate != 0 && host_rate != line.rate) {
      Depart(Where(false) + ": it wrote ",
             " at " + RateText(host_rate) + " where the trace has " + RateText(line.rate),
             kShownBytes, rest, now);
      break;
    }
    // Wanting as many host bytes as are expected makes both sides of the report equally long. With
    // only 01 02 03 recorded and 01 05 written, it names byte 2, expects 02 03, and holds 05 until
    // another byte comes or the wait ends.
    if (bytes[i] != line.bytes[offset_]) {
      const std::vector<std::uint8_t> expected = ExpectedFromCursor();
      Depart(Where(true) + ": expected " + HexBytes(expected) + ", got ", "", expected.size(), rest,
             now);
      break;
    }
    ++i;
    if (++offset_ == line.bytes.size()) CompleteWrite(line, now);
  }
  // A read recorded in the same millisecond as the write before it is due at once.
  if (verdict_ == Verdict::kUndecided) Advance(host_rate, now, out);
  return out;
}

std::vector<std::uint8_t> Replay::OnTime(std::uint32_t host_rate, Micros now) {
  last_now_ = now;
  std::vector<std::uint8_t> out;
  if (verdict_ == Verdict::kUndecided) Advance(host_rate, now, out);
  // The flag makes a close count once, even if the replay stays undecided after it and OnTime is
  // called again.
  if (open_count_ == 0 && closed_at_ && !close_judged_ && now >= *closed_at_ + kCloseSettle) {
    close_judged_ = true;
    JudgeClose(now);
  }
  MakeReportIfComplete(now, false);
  return out;
}

// Gives the earliest of a due read, the settling of a close and the end of a report's wait. An
// outstanding write or open adds no time, since only the host can bring it about.
std::optional<Micros> Replay::NextDeadline() const {
  std::optional<Micros> next;
  const auto consider = [&next](Micros at) {
    if (!next || at < *next) next = at;
  };
  if (verdict_ == Verdict::kUndecided && cursor_ < lines_.size() &&
      lines_[cursor_].kind == Kind::kRead && open_count_ > 0) {
    // A read already due waits for the host's line speed.
    if (const auto due = DueAt(lines_[cursor_])) {
      // A time already past would wake the caller over and over without pause. A read due at 40
      // ms, last looked at at 42 ms, gives 47 ms instead.
      consider(*due > last_now_ ? *due : last_now_ + kRatePoll);
    }
  }
  if (open_count_ == 0 && closed_at_) {
    const Micros settled = *closed_at_ + kCloseSettle;
    // This holds after a verdict as well, because Finished needs a call at or past the settled
    // time before it can turn true.
    if (!close_judged_ || settled > last_now_) consider(settled);
  }
  if (departure_ && !report_ && !report_taken_) consider(departure_->since + kReportWait);
  return next;
}

void Replay::OnEnd(std::uint32_t host_rate, Micros now) {
  last_now_ = now;
  // Having matched the last line is enough here, even if the host still has the port open.
  if (verdict_ == Verdict::kUndecided && cursor_ == lines_.size()) {
    verdict_ = Verdict::kFollowed;
    report_ = FollowedReport();
  } else if (verdict_ == Verdict::kUndecided) {
    verdict_ = Verdict::kEnded;
    const TraceLine& line = lines_[cursor_];
    std::string what;
    switch (line.kind) {
      case Kind::kOpen:
        what = "the host had not opened the port";
        break;
      case Kind::kWrite:
        what = "the host had not written " + HexBytes(ExpectedFromCursor());
        break;
      default:
        what = "the receiver's bytes there were not sent yet";
        if (open_count_ == 0) {
          what += " (the host had closed the port)";
        } else if (line.rate != 0 && host_rate != line.rate) {
          what += " (the host's line was at " + RateText(host_rate) + ", not " +
                  RateText(line.rate) + ")";
        }
        break;
    }
    std::string where = "at trace line " + std::to_string(line.number);
    if (offset_ != 0) where += ", byte " + std::to_string(offset_ + 1);
    report_ = "the replay ended " + where + ": " + what;
  }
  // Passing true ends the wait for more host bytes, so a pending departure is reported with those
  // it has.
  MakeReportIfComplete(now, true);
}

std::optional<std::string> Replay::TakeReport() {
  if (!report_ || report_taken_) return std::nullopt;
  report_taken_ = true;
  return report_;
}

// Uses the time of the latest call rather than a clock, so it turns true only after a call has
// brought a time past the settling of the close.
bool Replay::Finished() const {
  return verdict_ != Verdict::kUndecided && report_taken_ && HostLetGo(last_now_);
}

// Steps over opens and reads until something has to wait: a write, an open the host has not made,
// a read not yet due, or a line at another speed. Reads passed in one call are joined in out and
// logged together.
void Replay::Advance(std::uint32_t host_rate, Micros now, std::vector<std::uint8_t>& out) {
  std::size_t first_sent = 0;
  std::size_t last_sent = 0;
  std::size_t sent = 0;
  std::uint32_t delay_ms = 0;
  while (verdict_ == Verdict::kUndecided && cursor_ < lines_.size()) {
    const TraceLine& line = lines_[cursor_];
    if (line.kind == Kind::kOpen) {
      if (unclaimed_opens_.empty()) break;
      anchor_ = Anchor{line.at_ms, unclaimed_opens_.front(), line.number};
      unclaimed_opens_.pop_front();
      ++cursor_;
      continue;
    }
    if (line.kind != Kind::kRead) break;  // a write: the host's turn
    const auto due = DueAt(line);
    if (open_count_ == 0 || !due || *due > now) break;
    // The cursor stays on the read, so a later call sends it once the speed fits. Remembering the
    // line number keeps repeated polling from logging the same wait again.
    if (line.rate != 0 && host_rate != line.rate) {
      if (rate_wait_logged_ != line.number) {
        rate_wait_logged_ = line.number;
        Log("trace line " + std::to_string(line.number) +
            ": waiting for the host's line to be at " + RateText(line.rate) + " (it is at " +
            RateText(host_rate) + ")");
      }
      break;
    }
    if (sent == 0) {
      first_sent = line.number;
      delay_ms = line.at_ms >= anchor_->trace_ms ? line.at_ms - anchor_->trace_ms : 0;
    }
    last_sent = line.number;
    out.insert(out.end(), line.bytes.begin(), line.bytes.end());
    sent += line.bytes.size();
    answered_bytes_ += line.bytes.size();
    ++cursor_;
  }
  if (sent != 0) {
    std::string lines = "trace line " + std::to_string(first_sent);
    if (last_sent != first_sent)
      lines = "trace lines " + std::to_string(first_sent) + "-" + std::to_string(last_sent);
    std::string after = anchor_->line != 0 ? " after trace line " + std::to_string(anchor_->line)
                                           : " after the host's open";
    Log(lines + ": sent " + CountOfBytes(sent) + " at " + RateText(host_rate) + ", " +
        std::to_string(delay_ms) + " ms" + after);
  }
}

// Carries the recorded gap since the anchor over to the present: a write at 1000 ms and a read at
// 1012 ms in the trace make the read due 12 ms after the host completes that write. Reads do not
// move the anchor, so a late one does not delay those behind it.
std::optional<Micros> Replay::DueAt(const TraceLine& line) const {
  if (!anchor_) return std::nullopt;
  // The subtraction is unsigned, so a line stamped earlier than its anchor would wrap to a huge
  // delay; it counts as no delay instead.
  const std::uint32_t delay_ms =
      line.at_ms >= anchor_->trace_ms ? line.at_ms - anchor_->trace_ms : 0;
  return anchor_->at + std::chrono::duration_cast<Micros>(std::chrono::milliseconds{delay_ms});
}

void Replay::CompleteWrite(const TraceLine& line, Micros now) {
  anchor_ = Anchor{line.at_ms, now, line.number};
  // Adjacent writes are logged as one group, and a byte count of 0 marks that this line starts a
  // new one.
  if (write_group_bytes_ == 0) write_group_first_ = line.number;
  write_group_bytes_ += line.bytes.size();
  offset_ = 0;
  ++cursor_;
  if (cursor_ == lines_.size() || lines_[cursor_].kind != Kind::kWrite) {
    std::string lines = "trace line " + std::to_string(line.number);
    if (write_group_first_ != line.number) {
      lines =
          "trace lines " + std::to_string(write_group_first_) + "-" + std::to_string(line.number);
    }
    Log(lines + ": the host wrote " + CountOfBytes(write_group_bytes_) + " at " +
        RateText(line.rate) + ", as recorded");
    write_group_bytes_ = 0;
  }
}

// A close fits where nothing more is recorded, which decides the replay, or where the trace opens
// the port next, which leaves it undecided until the host does so.
void Replay::JudgeClose(Micros now) {
  if (verdict_ != Verdict::kUndecided) return;
  if (cursor_ == lines_.size()) {
    verdict_ = Verdict::kFollowed;
    report_ = FollowedReport();
    return;
  }
  switch (lines_[cursor_].kind) {
    case Kind::kWrite:
      Depart(Where(false) + ": it closed the port where the trace has it write " +
                 HexBytes(ExpectedFromCursor()),
             "", 0, {}, now);
      break;
    case Kind::kRead:
      Depart(Where(false) + ": it closed the port before reading the receiver's bytes there", "", 0,
             {}, now);
      break;
    default:
      break;  // the trace opens the port again further on
  }
}

// The cursor must still be where the mismatch was found, since the log line is taken from it. With
// want at 0 the report is complete at once.
void Replay::Depart(std::string head, std::string tail, std::size_t want,
                    std::span<const std::uint8_t> host_bytes, Micros now) {
  verdict_ = Verdict::kDeparted;
  Departure departure;
  departure.head = "the host departed from the trace " + std::move(head);
  departure.tail = std::move(tail);
  departure.want = want;
  departure.got.assign(
      host_bytes.begin(),
      host_bytes.begin() + static_cast<std::ptrdiff_t>(std::min(want, host_bytes.size())));
  departure.since = now;
  if (cursor_ < lines_.size()) {
    Log("departure at trace line " + std::to_string(lines_[cursor_].number) + ": \"" +
        lines_[cursor_].text + "\"");
  } else {
    Log("departure after the last trace line " + std::to_string(last_line_));
  }
  if (!host_bytes.empty()) Log("the host wrote: " + HexSample(host_bytes, 16));
  departure_ = std::move(departure);
  MakeReportIfComplete(now, false);
}

// Holds the report back while fewer host bytes than wanted are in hand, as one write may arrive in
// pieces. A report already made is not replaced.
void Replay::MakeReportIfComplete(Micros now, bool final) {
  if (!departure_ || report_ || report_taken_) return;
  const Departure& departure = *departure_;
  if (!final && departure.got.size() < departure.want && now < departure.since + kReportWait)
    return;
  std::string line = departure.head;
  if (departure.want != 0) line += HexBytes(departure.got);
  report_ = line + departure.tail;
}

// Reads on across adjacent writes and stops at the first read or open. offset_ applies to the
// first line alone: with 2 bytes left there and 9 in the next, the result is those 2 and 6 more.
std::vector<std::uint8_t> Replay::ExpectedFromCursor() const {
  std::vector<std::uint8_t> expected;
  std::size_t offset = offset_;
  for (std::size_t index = cursor_; index < lines_.size() && lines_[index].kind == Kind::kWrite;
       ++index, offset = 0) {
    const auto& bytes = lines_[index].bytes;
    for (std::size_t i = offset; i < bytes.size() && expected.size() < kShownBytes; ++i) {
      expected.push_back(bytes[i]);
    }
    if (expected.size() == kShownBytes) break;
  }
  return expected;
}

std::string Replay::Where(bool with_byte) const {
  if (cursor_ == lines_.size()) return "after its last line (" + std::to_string(last_line_) + ")";
  std::string where = "at line " + std::to_string(lines_[cursor_].number);
  if (with_byte || offset_ != 0) where += ", byte " + std::to_string(offset_ + 1);
  return where;
}

std::string Replay::FollowedReport() const {
  return "the host followed the trace to its end (line " + std::to_string(last_line_) +
         "): it wrote " + CountOfBytes(host_bytes_) + ", " + std::to_string(answered_bytes_) +
         " answered";
}

// closed_at_ is empty before the first close and after an open, so a port the host has not opened
// yet does not count as let go.
bool Replay::HostLetGo(Micros now) const {
  return open_count_ == 0 && closed_at_ && now >= *closed_at_ + kCloseSettle;
}

}  // namespace gpsupload::sim
