#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame_parser.h"
#include "line_noise.h"
#include "receiver_options.h"
#include "transfer_report.h"

namespace gpsupload::sim {

// The receiver's side of the wire as a byte-driven state machine, free of any I/O: the
// caller hands it the bytes that came in with the speed the host's end of the line was
// set to, lets it act on its timers, and puts on the line whatever bytes it returns.
// Bytes that come in at a speed other than the receiver's own rate are line noise to it.
class Receiver {
 public:
  enum class Phase {
    kNmea,            // talking NMEA 0183 at its rate
    kHello,           // upload mode: sending the hello byte until the host's 0x55
    kAwaitSync,       // 0x55 answered: waiting for 0x6A
    kAwaitSizeFrame,  // legacy form: the first frame carries the file size
    kAwaitErase,      // legacy form: waiting for the erase byte 0x69
    kErasing,         // legacy form: 0x77 follows when the erase time is over
    kFrames,          // taking data frames until the end frame
    kDone,            // transfer over; nothing more is taken
    kHungUp,          // the line was dropped (fault)
  };
  using LogSink = std::function<void(const std::string&)>;

  static constexpr Micros kHelloInterval{150'000};
  static constexpr Micros kChatterInterval{1'000'000};
  // An erase flood goes out in pieces of this much line time.
  static constexpr Micros kFloodInterval{1'000};

  Receiver(ReceiverOptions options, Micros start, LogSink log = {});

  // Bytes that arrived while the host's end of the line was at `line_rate`; returns the
  // bytes to send in answer.
  std::vector<std::uint8_t> OnBytes(std::span<const std::uint8_t> bytes, std::uint32_t line_rate,
                                    Micros now);
  // Acts on every timer that is due at `now`; returns the bytes to send.
  std::vector<std::uint8_t> OnTime(std::uint32_t line_rate, Micros now);
  // When OnTime next has something to do, if ever.
  std::optional<Micros> NextDeadline() const;

  // The speed the receiver talks at now.
  std::uint32_t Rate() const;
  Phase phase() const { return phase_; }
  // The receiver has ended: after the end frame (without keep_running) or a hang-up.
  bool Finished() const { return phase_ == Phase::kDone || phase_ == Phase::kHungUp; }
  bool HungUp() const { return phase_ == Phase::kHungUp; }
  // Between an accepted upload command and the end of that transfer.
  bool UploadInProgress() const;

  // Reports of transfers that ended since the last call.
  std::vector<TransferReport> TakeFinishedTransfers();
  // The transfer under way (or the empty one before any upload).
  const TransferReport& CurrentTransfer() const { return transfer_; }

 private:
  void Log(const std::string& line) const;
  void EnterNmeaMode(Micros now);
  void EnterUploadMode(Micros now);
  void OnNmeaByte(std::uint8_t byte, Micros now, std::vector<std::uint8_t>& out);
  void OnSentence(const std::string& line, Micros now, std::vector<std::uint8_t>& out);
  void OnUploadCommand(int kind, Micros now);
  void OnHandshakeByte(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void OnFrameEvent(const FrameEvent& event, Micros now, std::vector<std::uint8_t>& out);
  void OnSizeFrame(const FrameEvent& event);
  void OnDataFrame(const FrameEvent& event, std::vector<std::uint8_t>& out);
  void OnMalformedFrame(const FrameEvent& event, std::vector<std::uint8_t>& out);
  void Reply(std::uint32_t block, bool bad, std::size_t data_size, std::vector<std::uint8_t>& out);
  void Send(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes,
            bool noise_first);
  // The erase flood's bytes whose line time is over by `until`.
  void Flood(Micros until, std::vector<std::uint8_t>& out);
  void FinishTransfer();
  // Takes one byte of the handshake; true when the host's last bytes were
  // the end frame.
  bool EndFrameInHandshake(std::uint8_t byte);
  void HangUp();
  bool InFramePhase() const;

  ReceiverOptions options_;
  LogSink log_;
  Phase phase_ = Phase::kNmea;
  Micros start_;

  // NMEA side.
  std::string sentence_;
  // The last bytes the host sent during the handshake: an end frame there
  // ends upload mode as it ends a transfer.
  std::vector<std::uint8_t> handshake_tail_;
  unsigned upload_commands_ = 0;
  Micros next_chatter_{0};

  // Upload side.
  Micros next_hello_{0};
  std::uint32_t hellos_sent_ = 0;
  Micros erase_done_{0};
  Micros erase_started_{0};
  Micros next_flood_{0};
  std::uint64_t flood_bytes_ = 0;
  FrameParser parser_;
  std::uint32_t next_block_ = 0;
  bool previous_frame_short_ = false;
  bool hangup_armed_ = false;
  NoiseBursts noise_;

  TransferReport transfer_;
  std::vector<TransferReport> finished_;
};

}  // namespace gpsupload::sim
