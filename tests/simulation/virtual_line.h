#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "receiver.h"
#include "receiver_options.h"
#include "serial/wait_until_sent.h"
#include "simulation/line_kind.h"
#include "simulation/virtual_time.h"

namespace simulation {

using Bytes = std::vector<uint8_t>;

// Whose call put bytes on the line: the upload's worker, or the thread that
// stopped it (the stop's end frame) or closed the port afterwards.
enum class Caller { Worker, Stopper };

// One write the host made, and what became of its bytes.
struct LineWrite {
  Caller caller = Caller::Worker;
  Micros at{0};
  uint32_t rate = 0;  // the host's line rate then (0: none set yet)
  Bytes bytes;        // as the host wrote them
  size_t delivered = 0;  // reached the far end
  size_t lost = 0;       // the line went, or the port closed with them still in the driver
  bool Whole() const { return delivered == bytes.size(); }
};

// The wire between the host's port and the simulator's receiver, in virtual
// time. Bytes the host writes reach the receiver when the line's kind says,
// at the rate the host's end was set to when they were written (a rate
// change affects only what is written after it); what the receiver sends
// reaches the host's input at the receiver's rate, garbled when the host's
// end is at another rate. Nothing happens until the time is caught up with:
// every call from the port first catches up to the clock's now.
class VirtualLine {
 public:
  VirtualLine(LineKind kind, const gpsupload::sim::ReceiverOptions& options, Micros start);

  LineKind kind() const { return kind_; }

  // Delivers what has arrived and runs the receiver's timers, in time
  // order, up to `now`.
  void CatchUp(Micros now);
  // The next moment at which something happens on the line, if any.
  std::optional<Micros> NextEvent() const;

  // The host's end. The caller catches up first.
  void OpenHost(Micros now);
  // The driver's queue is dropped; what the hardware holds goes on.
  void CloseHost(Micros now);
  void SetHostRate(uint32_t rate) { host_rate_ = rate; }
  uint32_t HostRate() const { return host_rate_; }
  // Hands `bytes` to the driver at `now`; `corrupt` inverts the middle byte
  // on its way (a fault).
  void Write(Caller caller, std::span<const uint8_t> bytes, Micros now, bool corrupt = false);
  // What the driver says of its queue and transmitter at `now`.
  OutputQueueState DriverQueue(Micros now) const;
  // When the last byte written reaches the far end; none when nothing is on
  // its way.
  std::optional<Micros> LastArrival() const;
  // The far end's bytes that have reached the host by `now`, taken; with
  // `answers`, for each byte the time its answer was sent when it is an
  // answer's last byte.
  Bytes TakeArrived(Micros now, std::vector<std::optional<Micros>>* answers = nullptr);
  // The host has read the last byte of an answer the receiver sent at `sent`.
  void AnswerRead(Micros sent) { answered_upto_ = std::max(answered_upto_, sent); }
  void DropArrived(Micros now);

  // The bound of the host's waits for its bytes: the line time, at the
  // rates they were written at, of the writes since the host read the whole
  // of an answer the receiver sent to what it had written (a frame's reply,
  // the version line), counted from each write on as a host that cannot see
  // the line must.
  Micros AccountedFreeAt() const;

  // Faults at the line.
  void HangUp(Micros now);
  void StopTaking() { stuck_ = true; }
  // What the receiver sends is lost until the host writes again; what it
  // sent and the host has not read yet is lost too.
  void SilenceUntilNextWrite();
  // The next byte the host takes is inverted.
  void CorruptNextArrival() { corrupt_next_ = true; }
  // `count` noise bytes reach the host at `now`, ahead of anything it has
  // not read yet.
  void InsertNoise(Micros now, size_t count);
  // Nothing from the far end reaches the host before `until`.
  void HoldArrivals(Micros until);
  // A noise byte reaches the host every `every` from `from` to `until`.
  void Trickle(Micros from, Micros until, Micros every);

  bool Gone() const { return gone_; }
  bool Stuck() const { return stuck_; }
  // The receiver's timers would not move on (a fault of the harness, reported).
  bool TimersStalled() const { return timers_stalled_; }

  // After the host is done: lets what is on its way arrive, then the
  // receiver's timers run for `quiet` more. Returns the time reached.
  Micros Settle(Micros now, Micros quiet);

  gpsupload::sim::Receiver& receiver() { return receiver_; }
  const gpsupload::sim::Receiver& receiver() const { return receiver_; }
  const std::vector<LineWrite>& writes() const { return writes_; }

 private:
  // One write on its way to the far end. Paced, its byte k (from 1) arrives
  // at ByteEnd(base, k, line_rate) and the driver hands it to the hardware
  // `fifo_time` before that (not before `start`); unpaced, all arrive at
  // `base`, handed on at `start`.
  struct Departure {
    size_t write;
    Bytes bytes;  // as they go on the line (a fault may have damaged one)
    size_t delivered = 0;
    uint32_t rate;       // the host's rate, as the receiver is told
    uint32_t line_rate;  // the rate the bytes take their time at
    bool paced;
    Micros start;
    Micros base;
    Micros fifo_time;
  };
  struct Arrival {  // a far-end byte on its way to, or in, the host's input
    Micros at;
    uint8_t value;
    Micros sent;
    // The last byte of an answer: sent at once on bytes the host wrote, with
    // all of them in.
    bool answer;
  };

  uint32_t LineRateOf(uint32_t host_rate) const;
  static Micros ArrivalOf(const Departure& departure, size_t count);
  static size_t ArrivedBy(const Departure& departure, Micros when);
  static size_t HeldInDriver(const Departure& departure, Micros when);
  Micros FrontWriteEnd() const;
  void Deliver(Micros limit);
  void RunTimers(Micros at);
  void SendToHost(const Bytes& bytes, Micros at, bool answer);
  void NoteReceiverState(Micros at);
  Micros NoiseArrival(Micros at);
  void Enqueue(const Arrival& arrival);
  uint8_t NextNoise();

  LineKind kind_;
  LineTraits traits_;
  gpsupload::sim::Receiver receiver_;
  uint32_t host_rate_ = 0;
  std::deque<Departure> outbound_;
  std::deque<Arrival> inbound_;
  std::vector<LineWrite> writes_;
  Micros tx_free_{0};
  Micros rx_free_{0};
  Micros answered_upto_{-1};
  bool gone_ = false;
  bool stuck_ = false;
  bool silenced_ = false;
  bool corrupt_next_ = false;
  Micros hold_until_{0};
  std::optional<Micros> trickle_next_;
  Micros trickle_until_{0};
  Micros trickle_every_{0};
  uint32_t noise_count_ = 0;
  bool timers_stalled_ = false;
};

}  // namespace simulation
