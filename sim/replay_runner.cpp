/*
 * Connects a Replay to a pseudo-terminal and returns whether the host followed the trace. Each
 * turn of the loop feeds the host's opens, closes and bytes to the replay, lets it act on the
 * time, prints a completed report, and then sleeps until a deadline or activity on a descriptor.
 * Bytes to send pass through outgoing_, which keeps their order when the line takes only part of
 * them.
 */
#include "replay_runner.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "runner.h"

namespace gpsupload::sim {
namespace {

// Rounds down, but deadlines are whole microseconds, so once the clock has reached one the rounded
// time has too.
Micros ToMicros(Nanos time) { return std::chrono::duration_cast<Micros>(time); }

// ppoll rejects a negative time, and Run would take that error as the end, so a deadline already
// past becomes a zero wait. 1.5 s becomes 1 s and 500,000,000 ns.
timespec ToTimespec(Nanos duration) {
  const Nanos clamped = std::max(duration, Nanos{0});
  return timespec{static_cast<time_t>(clamped.count() / 1'000'000'000),
                  static_cast<long>(clamped.count() % 1'000'000'000)};
}

}  // namespace

ReplayRunner::ReplayRunner(PtyLink& link, PortWatch& watch, Replay& replay,
                           ReplayRunOptions options, std::ostream& summaries, LogSink log)
    : link_(link),
      watch_(watch),
      replay_(replay),
      options_(std::move(options)),
      summaries_(summaries),
      log_(std::move(log)) {}

void ReplayRunner::Log(const std::string& line) const {
  if (log_) log_(line);
}

bool ReplayRunner::Run() {
  std::optional<Nanos> give_up;
  if (options_.timeout) give_up = MonotonicNow() + *options_.timeout;

  while (true) {
    // Comes before OnTime so that host bytes already waiting are compared before a settled close
    // is judged.
    TakeHostActions();
    if (!link_.IsOpen()) return End();
    const Nanos now = MonotonicNow();
    Send(replay_.OnTime(link_.HostRate(), ToMicros(now)));
    Flush();
    PrintReport();
    if (replay_.Finished()) return replay_.Followed();
    if (give_up && now >= *give_up) {
      Log("time-out: the replay did not end within " + std::to_string(options_.timeout->count()) +
          " ms");
      return End();
    }

    std::optional<Nanos> wake = give_up;
    if (const auto deadline = replay_.NextDeadline()) {
      const Nanos at = std::chrono::duration_cast<Nanos>(*deadline);
      if (!wake || at < *wake) wake = at;
    }
    // POLLOUT is asked for only with bytes pending; a writable line would otherwise end each wait
    // at once.
    const short line_events = static_cast<short>(POLLIN | (outgoing_.empty() ? 0 : POLLOUT));
    std::array<pollfd, 3> fds{{{link_.MasterFd(), line_events, 0},
                               {watch_.Fd(), POLLIN, 0},
                               {options_.stop_fd, POLLIN, 0}}};
    const nfds_t count = options_.stop_fd >= 0 ? 3 : 2;
    timespec wait{};
    if (wake) wait = ToTimespec(*wake - MonotonicNow());
    const int ready = ppoll(fds.data(), count, wake ? &wait : nullptr, nullptr);
    // An interrupted wait is no failure: the loop goes round and works out its deadlines afresh.
    if (ready < 0 && errno != EINTR) return End();
    if (count == 3 && (fds[2].revents & POLLIN) != 0) {
      Log("stopped");
      return End();
    }
    // With input still readable the hang-up is left for a later turn, so the host's last bytes are
    // taken first.
    if ((fds[0].revents & POLLIN) == 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      Log("the line failed");
      return End();
    }
  }
}

void ReplayRunner::TakeHostActions() {
  for (const PortWatch::Event event : watch_.TakeEvents()) {
    const Micros now = ToMicros(MonotonicNow());
    if (event == PortWatch::Event::kOpened) {
      Send(replay_.OnHostOpened(link_.HostRate(), now));
    } else {
      replay_.OnHostClosed(now);
    }
  }
  std::array<std::uint8_t, 4096> buffer{};
  while (link_.IsOpen()) {
    const ssize_t count = link_.Read(buffer);
    if (count < 0) {
      Log("the line failed");
      link_.HangUp();
      return;
    }
    if (count == 0) return;
    // The speed is sampled as the bytes arrive: that is the speed they were sent at.
    Send(replay_.OnHostBytes(std::span(buffer.data(), static_cast<std::size_t>(count)),
                             link_.HostRate(), ToMicros(MonotonicNow())));
  }
}

void ReplayRunner::Send(std::vector<std::uint8_t> bytes) {
  outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
  Flush();
}

void ReplayRunner::Flush() {
  if (outgoing_.empty() || !link_.IsOpen()) return;
  // The host's input queue may be full (a long recorded read it has not taken yet):
  // what does not fit waits until the line takes more.
  const ssize_t written = link_.Write(outgoing_);
  if (written > 0) outgoing_.erase(outgoing_.begin(), outgoing_.begin() + written);
}

void ReplayRunner::PrintReport() {
  if (auto report = replay_.TakeReport()) summaries_ << *report << '\n' << std::flush;
}

// OnEnd settles an undecided replay and completes a pending report, so it has to run before the
// printing. The result can still be true if the host had matched the last line.
bool ReplayRunner::End() {
  replay_.OnEnd(link_.IsOpen() ? link_.HostRate() : 0, ToMicros(MonotonicNow()));
  PrintReport();
  return replay_.Followed();
}

}  // namespace gpsupload::sim
