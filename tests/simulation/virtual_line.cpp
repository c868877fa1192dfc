#include "simulation/virtual_line.h"

#include <algorithm>
#include <array>

#include "baud_rate.h"
#include "line_noise.h"

namespace simulation {

namespace {

// When byte number `count` (from 1) of a run that starts at `start` has
// gone at `rate`: 10 bits a byte, counted from the run's start so that no
// rounding piles up.
Micros ByteEnd(Micros start, uint64_t count, uint32_t rate) {
  return start + Micros(count * 10'000'000 / rate);
}

Micros NextTick(Micros at, Micros tick) {
  if (tick.count() == 0) return at;
  return Micros((at.count() + tick.count() - 1) / tick.count() * tick.count());
}

constexpr Micros kNever = Micros::max();

}  // namespace

VirtualLine::VirtualLine(LineKind kind, const gpsupload::sim::ReceiverOptions& options, Micros start)
    : kind_(kind), traits_(TraitsOf(kind)), receiver_(options, start) {}

uint32_t VirtualLine::LineRateOf(uint32_t host_rate) const {
  // Until the host sets a rate its end stands where the last user left it,
  // at no rate of the uploader's list.
  return host_rate != 0 ? host_rate : gpsupload::sim::kUnsetLineRate;
}

Micros VirtualLine::ArrivalOf(const Departure& departure, size_t count) {
  return departure.paced ? ByteEnd(departure.base, count, departure.line_rate) : departure.base;
}

size_t VirtualLine::ArrivedBy(const Departure& departure, Micros when) {
  if (when < departure.base) return 0;
  if (!departure.paced) return departure.bytes.size();
  // ByteEnd(base, k) <= when, for the largest k.
  const uint64_t span = static_cast<uint64_t>((when - departure.base).count());
  const uint64_t arrived = ((span + 1) * departure.line_rate - 1) / 10'000'000;
  return static_cast<size_t>(std::min<uint64_t>(arrived, departure.bytes.size()));
}

size_t VirtualLine::HeldInDriver(const Departure& departure, Micros when) {
  if (when < departure.start) return departure.bytes.size();
  if (!departure.paced) return 0;
  return departure.bytes.size() - ArrivedBy(departure, when + departure.fifo_time);
}

Micros VirtualLine::FrontWriteEnd() const {
  return outbound_.empty() ? kNever : ArrivalOf(outbound_.front(), outbound_.front().bytes.size());
}

std::optional<Micros> VirtualLine::NextEvent() const {
  // The receiver acts on a write's bytes as a whole (a sentence, a frame,
  // a handshake byte) or on its timers: a write is an event when its last
  // byte arrives, and the bytes before it go in when anything else happens.
  Micros next = FrontWriteEnd();
  if (const auto deadline = receiver_.NextDeadline()) next = std::min(next, *deadline);
  for (const Arrival& arrival : inbound_) next = std::min(next, arrival.at);
  if (trickle_next_) next = std::min(next, *trickle_next_);
  if (next == kNever) return std::nullopt;
  return next;
}

void VirtualLine::CatchUp(Micros now) {
  // A receiver timer that does not move on would hold this loop for ever.
  constexpr int kMostEventsAtOneTime = 100'000;
  int at_same_time = 0;
  Micros last{-1};
  for (;;) {
    const Micros first_byte =
        outbound_.empty() ? kNever : ArrivalOf(outbound_.front(), outbound_.front().delivered + 1);
    const auto deadline = receiver_.NextDeadline();
    const Micros timer = deadline ? *deadline : kNever;
    const Micros trickle = trickle_next_ ? *trickle_next_ : kNever;
    const Micros next = std::min({FrontWriteEnd(), timer, trickle});
    if (next > now) {
      // Part of a write has arrived: the receiver has it by now.
      if (first_byte <= now) Deliver(now);
      return;
    }
    at_same_time = next == last ? at_same_time + 1 : 0;
    last = next;
    if (at_same_time > kMostEventsAtOneTime) {
      timers_stalled_ = true;
      return;
    }
    if (first_byte <= next) {
      // The bytes of the write in front that have arrived by then go first.
      Deliver(next);
    } else if (next == timer) {
      RunTimers(timer);
    } else {
      Enqueue({NoiseArrival(trickle), NextNoise(), trickle, false});
      trickle_next_ = trickle + trickle_every_;
      if (*trickle_next_ > trickle_until_) trickle_next_.reset();
    }
  }
}

void VirtualLine::Deliver(Micros limit) {
  // The bytes of the write in front that have arrived by `limit` go to the
  // receiver together, at the time the last of them arrived.
  Departure& front = outbound_.front();
  const size_t arrived = ArrivedBy(front, limit);
  if (arrived <= front.delivered) return;
  const Bytes bytes(front.bytes.begin() + static_cast<std::ptrdiff_t>(front.delivered),
                    front.bytes.begin() + static_cast<std::ptrdiff_t>(arrived));
  const uint32_t rate = front.rate;
  const Micros at = ArrivalOf(front, arrived);
  writes_[front.write].delivered += bytes.size();
  front.delivered = arrived;
  if (front.delivered == front.bytes.size()) outbound_.pop_front();
  const Bytes answer = receiver_.OnBytes(bytes, rate, at);
  // Sent at once on what the host wrote, with everything it wrote in: the
  // receiver has answered it.
  SendToHost(answer, at, outbound_.empty());
  NoteReceiverState(at);
}

void VirtualLine::RunTimers(Micros at) {
  SendToHost(receiver_.OnTime(LineRateOf(host_rate_), at), at, false);
  NoteReceiverState(at);
}

void VirtualLine::NoteReceiverState(Micros at) {
  // The receiver dropping its line (a fault it was told to show) takes the
  // line away from the host as an unplugged cable would.
  if (receiver_.HungUp() && !gone_) HangUp(at);
}

Micros VirtualLine::NoiseArrival(Micros at) { return std::max(at, hold_until_); }

void VirtualLine::Enqueue(const Arrival& arrival) {
  // In the order of arrival; a trickle's byte may come between the bytes of
  // a reply still on its way.
  const auto after = std::upper_bound(inbound_.begin(), inbound_.end(), arrival.at,
                                      [](Micros at, const Arrival& queued) { return at < queued.at; });
  inbound_.insert(after, arrival);
}

uint8_t VirtualLine::NextNoise() {
  // None is a reply marker, a handshake byte, the erase's "done", "$", CR
  // or LF: a host that drops what it does not wait for drops all of them.
  static constexpr std::array<uint8_t, 5> kNoise{0x00, 0x3F, 0xF0, 0x13, 0xC3};
  return kNoise[noise_count_++ % kNoise.size()];
}

void VirtualLine::SendToHost(const Bytes& bytes, Micros at, bool answer) {
  if (bytes.empty() || gone_ || silenced_) return;
  const uint32_t rate = receiver_.Rate();
  const bool garbled = LineRateOf(host_rate_) != rate;
  const Bytes garbage = garbled ? gpsupload::sim::GarbleForWrongSpeed(bytes) : Bytes();
  const Bytes& on_line = garbled ? garbage : bytes;
  Micros start = std::max(at, rx_free_);
  for (size_t i = 0; i < on_line.size(); ++i) {
    Micros arrives = at + traits_.hand_over;
    if (traits_.paced) {
      arrives = ByteEnd(start, i + 1, rate);
      rx_free_ = arrives;
      arrives = NextTick(arrives, traits_.packet_tick);
    }
    // The host can know it has the answer once it has read its last byte.
    Enqueue({NoiseArrival(arrives), on_line[i], at, answer && i + 1 == on_line.size()});
  }
}

void VirtualLine::OpenHost(Micros now) {
  // A port opened afresh holds nothing of what came while it was closed.
  DropArrived(now);
}

void VirtualLine::CloseHost(Micros now) {
  // What the driver still holds goes with it; what the UART or the adapter
  // has taken goes out on the line.
  for (Departure& departure : outbound_) {
    const size_t held = HeldInDriver(departure, now);
    writes_[departure.write].lost += held;
    departure.bytes.resize(departure.bytes.size() - held);
  }
  std::erase_if(outbound_, [](const Departure& departure) { return departure.delivered == departure.bytes.size(); });
  // The transmitter is free once what is still going out has gone.
  tx_free_ = std::min(tx_free_, LastArrival().value_or(now));
  DropArrived(now);
}

void VirtualLine::Write(Caller caller, std::span<const uint8_t> bytes, Micros now, bool corrupt) {
  silenced_ = false;
  writes_.push_back({caller, now, host_rate_, Bytes(bytes.begin(), bytes.end())});
  const size_t write = writes_.size() - 1;
  if (gone_ || bytes.empty()) {
    writes_.back().lost = bytes.size();
    return;
  }
  Departure departure{write, writes_.back().bytes, 0, host_rate_, LineRateOf(host_rate_), traits_.paced, now, now, {}};
  if (corrupt) departure.bytes[departure.bytes.size() / 2] ^= 0xFF;
  if (!traits_.paced) {
    departure.base = now + traits_.hand_over;
  } else {
    // Paced: the bytes follow those still on their way, a byte's line time
    // each; a USB adapter takes them on its next tick. The driver hands each
    // on to the hardware once its FIFO has room.
    departure.start = NextTick(now, traits_.packet_tick);
    departure.base = std::max(departure.start, tx_free_);
    departure.fifo_time = ByteEnd(Micros(0), traits_.hardware_fifo + 1, departure.line_rate);
    tx_free_ = ArrivalOf(departure, departure.bytes.size());
  }
  outbound_.push_back(std::move(departure));
}

OutputQueueState VirtualLine::DriverQueue(Micros now) const {
  using Transmitter = OutputQueueState::Transmitter;
  if (gone_) return {OutputQueueState::Kind::Gone};
  if (!traits_.queue_visible) return {OutputQueueState::Kind::CannotTell};
  uint64_t queued = 0;
  for (const Departure& departure : outbound_) queued += HeldInDriver(departure, now);
  const std::optional<Micros> last = LastArrival();
  Transmitter transmitter = Transmitter::Unknown;
  if (traits_.transmitter_visible) transmitter = last && *last > now ? Transmitter::Shifting : Transmitter::Empty;
  return {OutputQueueState::Kind::Holding, queued, transmitter};
}

std::optional<Micros> VirtualLine::LastArrival() const {
  if (outbound_.empty()) return std::nullopt;
  return ArrivalOf(outbound_.back(), outbound_.back().bytes.size());
}

Bytes VirtualLine::TakeArrived(Micros now, std::vector<std::optional<Micros>>* answers) {
  Bytes taken;
  while (!inbound_.empty() && inbound_.front().at <= now) {
    const Arrival& arrival = inbound_.front();
    taken.push_back(arrival.value);
    if (answers != nullptr) answers->push_back(arrival.answer ? std::optional(arrival.sent) : std::nullopt);
    inbound_.pop_front();
  }
  if (corrupt_next_ && !taken.empty()) {
    taken.front() = static_cast<uint8_t>(~taken.front());
    corrupt_next_ = false;
  }
  return taken;
}

void VirtualLine::DropArrived(Micros now) {
  while (!inbound_.empty() && inbound_.front().at <= now) inbound_.pop_front();
}

Micros VirtualLine::AccountedFreeAt() const {
  Micros free_at{0};
  for (const LineWrite& write : writes_) {
    if (write.at <= answered_upto_) continue;
    free_at = ByteEnd(std::max(write.at, free_at), write.bytes.size(), LineRateOf(write.rate));
  }
  return free_at;
}

void VirtualLine::HangUp(Micros now) {
  (void)now;
  gone_ = true;
  for (const Departure& departure : outbound_) writes_[departure.write].lost += departure.bytes.size() - departure.delivered;
  outbound_.clear();
  inbound_.clear();
  trickle_next_.reset();
}

void VirtualLine::SilenceUntilNextWrite() {
  silenced_ = true;
  inbound_.clear();
}

void VirtualLine::InsertNoise(Micros now, size_t count) {
  if (gone_) return;
  // Ahead of bytes that came earlier and wait unread, in order of arrival.
  const Micros at = inbound_.empty() ? now : std::min(now, inbound_.front().at);
  for (size_t i = 0; i < count; ++i) inbound_.push_front({at, NextNoise(), at, false});
}

void VirtualLine::HoldArrivals(Micros until) {
  hold_until_ = until;
  for (Arrival& arrival : inbound_) arrival.at = std::max(arrival.at, until);
}

void VirtualLine::Trickle(Micros from, Micros until, Micros every) {
  if (gone_) return;
  trickle_next_ = from;
  trickle_until_ = until;
  trickle_every_ = every;
}

Micros VirtualLine::Settle(Micros now, Micros quiet) {
  const Micros end = std::max(now, LastArrival().value_or(now)) + quiet;
  CatchUp(end);
  return end;
}

}  // namespace simulation
