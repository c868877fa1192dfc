#include "runner.h"

#include <algorithm>
#include <fstream>

#include "baud_rate.h"
#include "line_noise.h"

namespace gpsupload::sim {
namespace {

constexpr Nanos kWholeChunkLineTime = std::chrono::milliseconds(2);
// About a UART's and a driver's worth of bytes.
constexpr std::size_t kPacedInputBuffer = 4096;

Micros ToMicros(Nanos time) { return std::chrono::duration_cast<Micros>(time); }

bool WriteImage(const std::string& path, const std::vector<std::uint8_t>& image) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

Nanos MonotonicNow() {
  return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

Runner::Runner(Line& line, Receiver& receiver, RunnerOptions options, std::ostream& summaries, LogSink log)
    : line_(line),
      receiver_(receiver),
      options_(std::move(options)),
      summaries_(summaries),
      log_(std::move(log)) {}

void Runner::Log(const std::string& line) const {
  if (log_) log_(line);
}

std::optional<Nanos> Runner::Step(Nanos now) {
  if (result_) return std::nullopt;
  TakeDueIncoming(now);
  if (receiver_.HungUp()) {
    line_.HangUp();
    PrintFinishedTransfers();
    End(RunResult::End::kHungUp);
    return std::nullopt;
  }
  if (const auto deadline = receiver_.NextDeadline(); deadline && *deadline <= now) {
    Queue(receiver_.OnTime(line_.HostRate(), ToMicros(now)), now);
  }
  PrintFinishedTransfers();
  const std::optional<Nanos> next_byte = Transmit(now);
  if (receiver_.Finished() && outgoing_.empty()) {
    End(RunResult::End::kFinished);
    return std::nullopt;
  }

  std::optional<Nanos> wake;
  const auto consider = [&wake](Nanos at) {
    if (!wake || at < *wake) wake = at;
  };
  if (!incoming_.empty()) consider(incoming_.front().at);
  if (const auto deadline = receiver_.NextDeadline()) consider(*deadline);
  if (next_byte) consider(*next_byte);
  return wake;
}

void Runner::Watches(std::vector<Watch>& out) const {
  if (result_) return;
  // A paced line takes no more from the host than its buffer holds while earlier
  // bytes are still on their way: the host's writes then wait, as on a real cable.
  line_.Watches(incoming_bytes_ <= kPacedInputBuffer, out);
}

void Runner::OnReady(std::span<const Watch> ready, Nanos now) {
  if (result_) return;
  std::vector<LinePiece> pieces;
  const bool working = line_.Service(ready, pieces);
  for (LinePiece& piece : pieces) {
    if (piece.bytes.empty()) continue;
    Chunk chunk;
    const auto count = static_cast<std::int64_t>(piece.bytes.size());
    chunk.bytes = std::move(piece.bytes);
    chunk.rate = piece.rate;
    chunk.at = now;
    if (options_.pace) {
      chunk.at = std::max(now, incoming_line_free_) + ByteTime(chunk.rate) * count;
      incoming_line_free_ = chunk.at;
    }
    incoming_bytes_ += chunk.bytes.size();
    incoming_.push_back(std::move(chunk));
  }
  if (!working || !line_.IsOpen()) {
    Log("the line failed");
    End(RunResult::End::kLineFailed);
  }
}

void Runner::Stop(RunResult::End end) {
  if (!result_) End(end);
}

void Runner::TakeDueIncoming(Nanos now) {
  while (!incoming_.empty() && incoming_.front().at <= now && !receiver_.Finished()) {
    const Chunk chunk = std::move(incoming_.front());
    incoming_.pop_front();
    incoming_bytes_ -= chunk.bytes.size();
    // The answer starts on the line when the chunk's last byte has arrived
    // there, not when this loop happened to wake up for it: the simulator's
    // own timer overshoot is no part of the receiver's pace.
    Queue(receiver_.OnBytes(chunk.bytes, chunk.rate, ToMicros(now)), std::min(chunk.at, now));
  }
}

void Runner::Queue(std::vector<std::uint8_t> bytes, Nanos now) {
  if (bytes.empty()) return;
  Chunk chunk;
  chunk.bytes = std::move(bytes);
  chunk.rate = receiver_.Rate();
  chunk.at = now;
  outgoing_.push_back(std::move(chunk));
}

std::optional<Nanos> Runner::Transmit(Nanos now) {
  while (!outgoing_.empty()) {
    Chunk& chunk = outgoing_.front();
    const std::size_t remaining = chunk.bytes.size() - chunk.sent;
    std::size_t count = remaining;
    if (options_.pace) {
      // A byte reaches the host when its line time is over.
      const Nanos byte_time = ByteTime(chunk.rate);
      const Nanos start = std::max(outgoing_line_free_, chunk.at);
      const Nanos end = start + byte_time * static_cast<std::int64_t>(remaining);
      // A short chunk (a frame reply, a hello byte) goes out whole when its
      // last byte's line time is over: the host waits for its last byte
      // anyway, and one wake-up instead of one per byte keeps the
      // simulator's own timer overshoot out of the line's pace.
      if (end - start <= kWholeChunkLineTime) {
        if (now < end) return end;
        outgoing_line_free_ = end;
      } else {
        const auto over = now < start ? 0 : static_cast<std::size_t>((now - start) / byte_time);
        count = std::min(remaining, over);
        if (count == 0) return start + byte_time;
        outgoing_line_free_ = start + byte_time * static_cast<std::int64_t>(count);
      }
    }
    WriteToLine(chunk, count);
    if (chunk.sent == chunk.bytes.size()) outgoing_.pop_front();
  }
  return std::nullopt;
}

void Runner::WriteToLine(Chunk& chunk, std::size_t count) {
  std::span<const std::uint8_t> bytes(chunk.bytes.data() + chunk.sent, count);
  // The speed is read again before sending: the host may have changed it meanwhile.
  const std::uint32_t host_rate = line_.HostRate();
  std::vector<std::uint8_t> garbled;
  if (host_rate != chunk.rate) {
    garbled = GarbleForWrongSpeed(bytes);
    bytes = garbled;
    if (chunk.sent == 0) {
      Log("sending at " + std::to_string(chunk.rate) + " baud to a host at " +
          std::to_string(host_rate) + ": it gets garbage");
    }
  }
  const long written = line_.Write(bytes);
  if (written < static_cast<long>(count)) {
    // A line never waits for its reader: what the host does not take is lost.
    Log(std::to_string(count - static_cast<std::size_t>(std::max<long>(written, 0))) +
        " bytes lost: the host is not reading");
  }
  chunk.sent += count;
}

void Runner::PrintFinishedTransfers() {
  for (const TransferReport& report : receiver_.TakeFinishedTransfers()) PrintSummary(report);
}

void Runner::PrintSummary(const TransferReport& report) {
  std::string line = report.Summary();
  bool verified = report.Verified();
  if (report.end_frame && !options_.out_path.empty() && !WriteImage(options_.out_path, report.image)) {
    line += ", could not write " + options_.out_path;
    verified = false;
  }
  summaries_ << options_.summary_prefix << line << '\n' << std::flush;
  printed_any_ = true;
  last_verified_ = verified;
}

void Runner::End(RunResult::End end) {
  const bool cut_short = end != RunResult::End::kFinished && end != RunResult::End::kHungUp;
  if (cut_short && (receiver_.UploadInProgress() || !printed_any_)) {
    PrintSummary(receiver_.CurrentTransfer());
  }
  result_ = RunResult{end, last_verified_};
  // The receiver is gone: its host sees the line hang up, as when the program ends.
  line_.HangUp();
}

}  // namespace gpsupload::sim
