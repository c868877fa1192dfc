#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "receiver.h"
#include "wire_bytes.h"

// Runs a Receiver in virtual time: bytes go in at a given line speed, timers fire as
// the clock is advanced, and everything the receiver sends is returned to the test.
class ReceiverFixture : public ::testing::Test {
 protected:
  using Receiver = gpsupload::sim::Receiver;
  using ReceiverOptions = gpsupload::sim::ReceiverOptions;
  using Micros = gpsupload::sim::Micros;
  using Bytes = wire::Bytes;

  static constexpr std::uint32_t kNmeaRate = 4800;
  static constexpr std::uint32_t kUploadRate = 115200;
  static constexpr char kVersionQuery[] = "$PMGNCMD,VERSION,2*36\r\n";
  static constexpr char kDetailCommand[] = "$PMGNCMD,MPUPLOAD,2*72\r\n";

  void Start(ReceiverOptions options = {}) {
    receiver_.emplace(options, now_, [this](const std::string& line) { log_.push_back(line); });
  }

  Receiver& receiver() { return *receiver_; }

  Bytes Send(const Bytes& bytes, std::uint32_t rate) { return receiver_->OnBytes(bytes, rate, now_); }
  Bytes Send(const std::string& text, std::uint32_t rate) { return Send(wire::Text(text), rate); }

  // Moves the clock on by `duration`, firing each timer at its own moment, with the
  // host's end of the line at `rate`.
  Bytes Advance(Micros duration, std::uint32_t rate) {
    const Micros target = now_ + duration;
    Bytes sent;
    for (auto deadline = receiver_->NextDeadline(); deadline && *deadline <= target;
         deadline = receiver_->NextDeadline()) {
      now_ = std::max(now_, *deadline);
      const Bytes out = receiver_->OnTime(rate, now_);
      sent.insert(sent.end(), out.begin(), out.end());
    }
    now_ = target;
    return sent;
  }

  // From NMEA mode through the upload command, the hello, 0x55 and 0x6A: the receiver
  // is then ready for frames.
  void EnterUploadMode() {
    ASSERT_TRUE(Send(kDetailCommand, kNmeaRate).empty());
    // The host waits a second at its NMEA rate before it switches to 115200.
    ASSERT_TRUE(Advance(Micros{1'000'000}, kNmeaRate).empty());
    ASSERT_EQ(Advance(Receiver::kHelloInterval, kUploadRate), Bytes{0xAA});
    ASSERT_EQ(Send(Bytes{0x55}, kUploadRate), Bytes{0x55});
    ASSERT_TRUE(Send(Bytes{0x6A}, kUploadRate).empty());
  }

  Micros now_{0};
  std::optional<Receiver> receiver_;
  std::vector<std::string> log_;
};
