/*
 * Plays the receiver's side of an upload, from NMEA sentences through the handshake to data
 * frames. OnBytes routes incoming bytes by phase and OnTime runs the timers; both return bytes to
 * send, and NextDeadline tells the caller when to call OnTime next. Enough upload commands move
 * the machine from NMEA mode to the hello phase, then to sync and frames, with a size frame and an
 * erase in between in the legacy form. An end frame or a hang-up stores a report for
 * TakeFinishedTransfers. The option flags bend single steps to act out faults.
 */
#include "receiver.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "baud_rate.h"
#include "nmea_sentence.h"
#include "position_sentences.h"

namespace gpsupload::sim {
namespace {

constexpr std::uint8_t kHello = 0xAA;
constexpr std::uint8_t kOk = 0x55;
constexpr std::uint8_t kSync = 0x6A;
constexpr std::uint8_t kEraseRequest = 0x69;  // "i"
constexpr std::uint8_t kEraseDone = 0x77;     // "w"
constexpr std::uint8_t kReplyMarker = 0x8E;
constexpr std::size_t kFullBlock = 1024;
constexpr std::size_t kLongestSentence = 120;  // longer lines are noise, not NMEA

constexpr std::string_view kVersionQuery = "PMGNCMD,VERSION,2";
constexpr std::string_view kUploadCommandPrefix = "PMGNCMD,MPUPLOAD,";

std::string KindName(int kind) {
  switch (kind) {
    case 1: return "primary basemap";
    case 2: return "detailed map";
    case 3: return "secondary basemap";
    default: return "unknown";
  }
}

std::string Hex(std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
}

void Append(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

Receiver::Receiver(ReceiverOptions options, Micros start, LogSink log)
    : options_(std::move(options)), log_(std::move(log)), start_(start) {
  if (options_.start_in_upload_mode) {
    Log("started in upload mode by hand");
    EnterUploadMode(start);
  } else {
    EnterNmeaMode(start);
  }
}

void Receiver::Log(const std::string& line) const {
  if (log_) log_(line);
}

std::uint32_t Receiver::Rate() const {
  // Only NMEA mode uses the configurable rate; the ended phases still report the upload rate.
  return phase_ == Phase::kNmea ? options_.nmea_rate : kUploadRate;
}

bool Receiver::UploadInProgress() const {
  return phase_ != Phase::kNmea && phase_ != Phase::kDone && phase_ != Phase::kHungUp;
}

bool Receiver::InFramePhase() const {
  // These are the phases in which the parser gets the bytes and its timers run.
  return phase_ == Phase::kAwaitSizeFrame || phase_ == Phase::kAwaitErase ||
         phase_ == Phase::kErasing || phase_ == Phase::kFrames;
}

void Receiver::EnterNmeaMode(Micros now) {
  phase_ = Phase::kNmea;
  sentence_.clear();
  upload_commands_ = 0;
  next_chatter_ = now + kChatterInterval;
  // FinishTransfer has already copied the old report into finished_, so the reset loses nothing.
  // The legacy mark has to be set again after it.
  transfer_ = TransferReport{};
  transfer_.legacy = options_.legacy;
  Log("NMEA mode at " + std::to_string(options_.nmea_rate) + " baud");
}

void Receiver::EnterUploadMode(Micros now) {
  phase_ = Phase::kHello;
  // The first hello is due at once, not after a full interval.
  next_hello_ = now;
  hellos_sent_ = 0;
  handshake_tail_.clear();
  // Drops a partial frame that an earlier transfer may have left, which would otherwise swallow
  // the first bytes of this one.
  parser_.Reset();
  next_block_ = 0;
  previous_frame_short_ = false;
  hangup_armed_ = false;
  transfer_ = TransferReport{};
  transfer_.legacy = options_.legacy;
  Log("upload mode: hello 0xAA every 150 ms while the host is at 115200 baud");
}

std::vector<std::uint8_t> Receiver::OnBytes(std::span<const std::uint8_t> bytes,
                                            std::uint32_t line_rate, Micros now) {
  std::vector<std::uint8_t> out;
  std::size_t noise_bytes = 0;
  for (std::uint8_t byte : bytes) {
    if (Finished()) break;
    // Reply arms this. The next byte from the host then drops the line, even one at the wrong
    // speed, and the rest of the batch is discarded.
    if (hangup_armed_) {
      HangUp();
      break;
    }
    // Rate() is asked again for each byte because a byte can change the phase. Once an upload
    // command has switched the receiver, later bytes of the same batch are measured against the
    // upload rate.
    if (line_rate != Rate()) {
      // A UART at another speed sees only garbage; a sentence it was reading is lost.
      ++noise_bytes;
      sentence_.clear();
      continue;
    }
    switch (phase_) {
      case Phase::kNmea:
        OnNmeaByte(byte, now, out);
        break;
      case Phase::kHello:
      case Phase::kAwaitSync:
        OnHandshakeByte(byte, out);
        // This check runs after the byte has been handled, so an end frame's bytes are first
        // treated as ordinary handshake bytes: while waiting for 0x6A, its six bytes add six to
        // stray_bytes.
        if (EndFrameInHandshake(byte)) {
          // A host stopped during the handshake says the transfer is over.
          Log("end frame during the handshake: leaving upload mode");
          FinishTransfer();
          if (options_.keep_running) EnterNmeaMode(now);
        }
        break;
      case Phase::kAwaitSizeFrame:
      case Phase::kAwaitErase:
      case Phase::kErasing:
      case Phase::kFrames:
        for (const FrameEvent& event : parser_.Feed(byte, now)) OnFrameEvent(event, now, out);
        break;
      case Phase::kDone:
      case Phase::kHungUp:
        break;
    }
  }
  if (noise_bytes != 0) {
    Log("line noise: " + std::to_string(noise_bytes) + " bytes at " + std::to_string(line_rate) +
        " baud while the receiver is at " + std::to_string(Rate()));
  }
  return out;
}

void Receiver::OnNmeaByte(std::uint8_t byte, Micros now, std::vector<std::uint8_t>& out) {
  // A dollar starts afresh even in the middle of a sentence, so a cut-off sentence does not spoil
  // the one after it.
  if (byte == '$') {
    sentence_ = "$";
  } else if (sentence_.empty()) {
    // Between sentences: nothing to take.
  } else if (byte == '\n') {
    // sentence_ holds at least the dollar here, so back() is valid.
    if (sentence_.back() == '\r') sentence_.pop_back();
    const std::string line = std::move(sentence_);
    sentence_.clear();
    OnSentence(line, now, out);
  } else if (sentence_.size() >= kLongestSentence) {
    sentence_.clear();
  } else {
    sentence_ += static_cast<char>(byte);
  }
}

void Receiver::OnSentence(const std::string& line, Micros now, std::vector<std::uint8_t>& out) {
  const std::optional<std::string> body = CheckedSentenceBody(line);
  if (!body) {
    Log("sentence with a wrong checksum ignored: " + line);
    return;
  }
  if (*body == kVersionQuery) {
    if (options_.silent) {
      Log("version query: no answer (silent)");
      return;
    }
    Log("version query: answering");
    Append(out, VersionSentence());
    return;
  }
  const std::string_view text(*body);
  // Exactly one character may follow the prefix: "PMGNCMD,MPUPLOAD,2" is kind 2, while a command
  // ending in ",12" is logged as ignored.
  if (text.starts_with(kUploadCommandPrefix) && text.size() == kUploadCommandPrefix.size() + 1) {
    const char kind = text.back();
    if (kind >= '1' && kind <= '3') {
      OnUploadCommand(kind - '0', now);
      return;
    }
  }
  Log("sentence ignored: " + line);
}

void Receiver::OnUploadCommand(int kind, Micros now) {
  ++upload_commands_;
  const std::string count =
      std::to_string(upload_commands_) + " of " + std::to_string(options_.hello_after);
  // With hello_after at 3, the first two commands are only counted and the third switches.
  // EnterNmeaMode sets the count back to zero.
  if (upload_commands_ < options_.hello_after) {
    Log("upload command (" + KindName(kind) + ") " + count + ": ignored");
    return;
  }
  Log("upload command (" + KindName(kind) + ") " + count + ": switching to 115200 baud");
  EnterUploadMode(now);
}

void Receiver::OnHandshakeByte(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (phase_ == Phase::kHello) {
    if (byte != kOk) {
      Log("handshake: " + Hex(byte) + " ignored while waiting for 0x55");
      return;
    }
    // The phase moves on even when the answer is withheld, so a host that sends 0x6A anyway is
    // still taken to the frames.
    phase_ = Phase::kAwaitSync;
    if (options_.silent || options_.no_ok) {
      Log("handshake: got 0x55, no answer (fault)");
    } else {
      Log("handshake: got 0x55, answering 0x55");
      Send(out, {kOk}, options_.noise);
    }
    return;
  }
  if (byte == kSync) {
    Log("handshake: got 0x6A, taking frames");
    // Only the legacy form has a size frame and an erase; otherwise data frames follow directly.
    phase_ = options_.legacy ? Phase::kAwaitSizeFrame : Phase::kFrames;
    return;
  }
  if (byte == kOk) {
    Log("handshake: repeated 0x55 ignored");
    return;
  }
  ++transfer_.stray_bytes;
  Log("handshake: stray " + Hex(byte) + " while waiting for 0x6A");
}

void Receiver::OnFrameEvent(const FrameEvent& event, Micros now, std::vector<std::uint8_t>& out) {
  // One step of the parser can yield several events, and an end event among them leaves the frame
  // phases. The events after it are dropped here.
  if (!InFramePhase()) return;
  switch (event.kind) {
    case FrameEvent::Kind::kStray:
      // The erase request is a bare byte, so the parser reports it as stray. It starts an erase
      // only while one is awaited; in the other frame phases 0x69 counts as a stray byte.
      if (phase_ == Phase::kAwaitErase && event.stray_byte == kEraseRequest) {
        phase_ = Phase::kErasing;
        erase_done_ = now + std::chrono::duration_cast<Micros>(options_.erase_time);
        Log("erase byte 0x69: erasing for " + std::to_string(options_.erase_time.count()) + " ms");
        if (options_.erase_flood) {
          erase_started_ = now;
          // Due immediately, so the next OnTime call begins the flood.
          next_flood_ = now;
          flood_bytes_ = 0;
          Log("erase flood (fault): bytes other than 0x77 at the line's speed until the erase is over");
        }
      } else {
        ++transfer_.stray_bytes;
        Log("stray byte " + Hex(event.stray_byte) + " outside a frame");
      }
      return;
    case FrameEvent::Kind::kEnd:
      FinishTransfer();
      if (options_.keep_running) EnterNmeaMode(now);
      return;
    case FrameEvent::Kind::kMalformed:
      OnMalformedFrame(event, out);
      return;
    case FrameEvent::Kind::kData:
      // Data that arrives while the erase is awaited or running also goes to OnDataFrame, which
      // marks it as too early.
      if (phase_ == Phase::kAwaitSizeFrame) {
        OnSizeFrame(event);
      } else {
        OnDataFrame(event, out);
      }
      return;
  }
}

void Receiver::OnSizeFrame(const FrameEvent& event) {
  if (event.address != 0 || event.data.size() != 4) {
    ++transfer_.bad_frames;
    Log("bad frame: " + std::to_string(event.data.size()) + " bytes at address " +
        std::to_string(event.address) + " where the size frame belongs");
    // The receiver goes on to the erase even after a wrong size frame, and announced_size is then
    // left unset by this frame.
    phase_ = Phase::kAwaitErase;
    return;
  }
  // The size test above guarantees the four bytes read here: 00 01 00 00 means 65536. A failed
  // checksum marks the frame bad, but its size is still recorded.
  const std::uint32_t size = BigEndian32(event.data.data());
  transfer_.announced_size = size;
  if (!event.checksum_ok) ++transfer_.bad_frames;
  Log("size frame: " + std::to_string(size) + " bytes" + (event.checksum_ok ? "" : ", bad: checksum"));
  phase_ = Phase::kAwaitErase;
}

void Receiver::OnDataFrame(const FrameEvent& event, std::vector<std::uint8_t>& out) {
  // Blocks are numbered by arrival, not by the address in the frame, so a frame sent twice takes
  // two numbers and the second copy shows a wrong address.
  const std::uint32_t block = next_block_++;
  // Legacy addresses are byte offsets and the others are block numbers: block 3 is expected at
  // 3072 or at 3.
  const std::uint32_t expected_address = options_.legacy ? block * kFullBlock : block;
  std::string problems;
  const auto add_problem = [&problems](const std::string& problem) {
    problems += problems.empty() ? problem : ", " + problem;
  };
  if (!event.checksum_ok) add_problem("checksum");
  if (event.data.size() > FrameParser::kMaxDataBytes) add_problem("longer than 1026 bytes");
  if (event.address != expected_address) {
    add_problem("address " + std::to_string(event.address) + ", expected " +
                std::to_string(expected_address));
  }
  // A short frame is right only as the last one, which cannot be known when it arrives. The fault
  // is therefore charged to the frame that follows it.
  if (previous_frame_short_) add_problem("follows a frame shorter than 1024 bytes");
  if (phase_ != Phase::kFrames) add_problem("sent before the erase was over");

  previous_frame_short_ = event.data.size() != kFullBlock;
  ++transfer_.frames;
  // The data of bad frames is kept as well, so the image holds what arrived, in order of arrival.
  transfer_.image.insert(transfer_.image.end(), event.data.begin(), event.data.end());
  const bool bad = !problems.empty();
  if (bad) ++transfer_.bad_frames;
  Log("frame " + std::to_string(block) + ": address " + std::to_string(event.address) + ", " +
      std::to_string(event.data.size()) + " bytes, " + (bad ? "bad: " + problems : "ok"));
  Reply(block, bad, event.data.size(), out);
}

void Receiver::OnMalformedFrame(const FrameEvent& event, std::vector<std::uint8_t>& out) {
  if (phase_ == Phase::kAwaitSizeFrame) {
    // The size frame is never answered, damaged or not; the erase byte comes next.
    ++transfer_.bad_frames;
    Log("bad frame where the size frame belongs: " + event.problem);
    phase_ = Phase::kAwaitErase;
    return;
  }
  // A damaged frame uses up a block number too, so the address expected of the next frame still
  // moves on.
  const std::uint32_t block = next_block_++;
  ++transfer_.frames;
  ++transfer_.bad_frames;
  previous_frame_short_ = false;
  Log("frame " + std::to_string(block) + ": bad: " + event.problem);
  // Its size is unknown: it counts as a full block for the reply rules.
  Reply(block, true, kFullBlock, out);
}

void Receiver::Reply(std::uint32_t block, bool bad, std::size_t data_size,
                     std::vector<std::uint8_t>& out) {
  // Blocks count from 0, so a value of 2 arms the drop at the third frame. This comes before the
  // reasons for silence, so the drop is armed even when no reply goes out.
  if (options_.hangup_after == block) {
    hangup_armed_ = true;
    Log("the line drops when the host sends again (hang-up after block " + std::to_string(block) +
        ")");
  }
  std::string withheld;
  if (options_.silent) {
    withheld = "silent";
  } else if (bad && options_.nak_bad) {
    withheld = "bad frame";
  } else if (options_.no_reply_to == block) {
    withheld = "fault: no reply to block " + std::to_string(block);
  } else if (options_.no_final_reply && data_size != kFullBlock) {
    withheld = "fault: no reply to the final frame";
  }
  if (!withheld.empty()) {
    Log("no reply to frame " + std::to_string(block) + " (" + withheld + ")");
    return;
  }
  if (options_.half_reply_to == block) {
    Log("reply to frame " + std::to_string(block) + " stops after its first marker (fault)");
    Send(out, {kReplyMarker, 0x00, 0x01}, options_.noise);
    return;
  }
  // The second pair carries the block number, kept below 0x80 so it is never a marker.
  Send(out, {kReplyMarker, 0x00, 0x01, kReplyMarker, 0x00, static_cast<std::uint8_t>(block & 0x7F)},
       options_.noise);
}

void Receiver::Send(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes,
                    bool noise_first) {
  // Noise goes ahead of the whole answer, never between its bytes. The erase flood and 0x77 do not
  // pass through here and carry none.
  if (noise_first) {
    const std::vector<std::uint8_t> burst = noise_.Next();
    out.insert(out.end(), burst.begin(), burst.end());
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void Receiver::Flood(Micros until, std::vector<std::uint8_t>& out) {
  next_flood_ = until + kFloodInterval;
  // The number due is worked out from the start of the erase, not from the last call, so late
  // calls catch up and rounding does not add up. If a byte took 100 microseconds, 10 would be due
  // after 1000, and a call with 7 already counted would add 3.
  const std::chrono::nanoseconds flooding = until - erase_started_;
  const auto due = static_cast<std::uint64_t>(flooding / ByteTime(kUploadRate));
  for (; flood_bytes_ < due; ++flood_bytes_) {
    // Every value but the one that ends the wait, over and over.
    auto byte = static_cast<std::uint8_t>(flood_bytes_ % 255);
    if (byte >= kEraseDone) ++byte;
    // Silent mode still counts the bytes, so the loop advances as usual.
    if (!options_.silent) out.push_back(byte);
  }
}

bool Receiver::EndFrameInHandshake(std::uint8_t byte) {
  static constexpr std::uint8_t kEndFrameBytes[] = {0x5B, 0x00, 0x00, 0x00, 0x00, 0x5D};
  handshake_tail_.push_back(byte);
  // Keeps a sliding window of the last six bytes, so an end frame is found whatever came before
  // it. With fewer than six bytes the lengths differ and the comparison fails.
  if (handshake_tail_.size() > sizeof kEndFrameBytes) handshake_tail_.erase(handshake_tail_.begin());
  return std::equal(handshake_tail_.begin(), handshake_tail_.end(), std::begin(kEndFrameBytes),
                    std::end(kEndFrameBytes));
}

void Receiver::FinishTransfer() {
  // Set before the summary and the copy so that both include it.
  transfer_.end_frame = true;
  Log("end frame: " + transfer_.Summary());
  finished_.push_back(transfer_);
  // Callers that keep running must enter NMEA mode after this, since it leaves the machine
  // finished.
  phase_ = Phase::kDone;
}

void Receiver::HangUp() {
  transfer_.hung_up_after = options_.hangup_after;
  Log("hanging up (fault): " + transfer_.Summary());
  finished_.push_back(transfer_);
  // Unlike an end frame, a hang-up ends the receiver even with keep_running set.
  phase_ = Phase::kHungUp;
}

std::vector<std::uint8_t> Receiver::OnTime(std::uint32_t line_rate, Micros now) {
  std::vector<std::uint8_t> out;
  switch (phase_) {
    case Phase::kNmea:
      if (options_.chatter && now >= next_chatter_) {
        // The time comes from the clock, not from a count of sentences sent. If a call at 3.4
        // seconds finds the 1-second tick overdue, one pair goes out for 12:00:03 and the next
        // tick is set to 4 seconds; the missed ones are not made up.
        const auto seconds = static_cast<std::uint32_t>((now - start_) / kChatterInterval);
        if (!options_.silent) Append(out, PositionSentences(seconds));
        while (next_chatter_ <= now) next_chatter_ += kChatterInterval;
      }
      break;
    case Phase::kHello:
      if (now >= next_hello_) {
        // At another host speed the hello is skipped but the timer still moves on, so a host that
        // changes to the upload rate may wait up to one interval for it.
        if (line_rate == kUploadRate && !options_.silent) {
          Send(out, {kHello}, options_.noise);
          if (hellos_sent_++ == 0) Log("handshake: hello 0xAA sent");
        }
        next_hello_ = now + kHelloInterval;
      }
      break;
    case Phase::kErasing:
      // Capping the time at erase_done_ keeps a late call from flooding past the end of the erase.
      // Flooding first also puts these bytes ahead of 0x77.
      if (options_.erase_flood) Flood(std::min(now, erase_done_), out);
      if (now >= erase_done_) {
        if (options_.erase_flood) Log("erase flood: " + std::to_string(flood_bytes_) + " bytes sent");
        // Frames are accepted from here on even in silent mode, where the host is not told.
        phase_ = Phase::kFrames;
        if (options_.silent) {
          Log("erase over: no 0x77 (silent)");
        } else {
          Log("erase over: sending 0x77");
          out.push_back(kEraseDone);
        }
      }
      break;
    default:
      break;
  }
  // Parser timeouts run after the phase timers, so a frame event raised in the call that ends the
  // erase is already judged in the frames phase.
  if (InFramePhase()) {
    for (const FrameEvent& event : parser_.OnTime(now)) OnFrameEvent(event, now, out);
  }
  return out;
}

// Mirrors the timers in OnTime and returns the earliest, or nullopt when none is running. A timer
// added there must be added here too, or a caller sleeping until the deadline would serve it late.
std::optional<Micros> Receiver::NextDeadline() const {
  std::optional<Micros> deadline;
  const auto consider = [&deadline](Micros at) {
    if (!deadline || at < *deadline) deadline = at;
  };
  switch (phase_) {
    case Phase::kNmea:
      // Silent chatter sends nothing, so there is no need to wake the caller for it.
      if (options_.chatter && !options_.silent) consider(next_chatter_);
      break;
    case Phase::kHello:
      consider(next_hello_);
      break;
    case Phase::kErasing:
      consider(erase_done_);
      if (options_.erase_flood) consider(next_flood_);
      break;
    default:
      break;
  }
  if (InFramePhase()) {
    if (const auto parser_deadline = parser_.Deadline()) consider(*parser_deadline);
  }
  return deadline;
}

// The exchange leaves an empty list behind, so a report is handed out once.
std::vector<TransferReport> Receiver::TakeFinishedTransfers() { return std::exchange(finished_, {}); }

}  // namespace gpsupload::sim
