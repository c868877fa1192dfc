#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace gpsupload::sim {

// How the simulated receiver behaves: its NMEA side, its transfer form, and the faults
// it can be told to show. Block numbers count data frames from 0 (the size frame of the
// legacy form is not one).
struct ReceiverOptions {
  std::uint32_t nmea_rate = 4800;
  bool chatter = false;               // position sentences once a second in NMEA mode
  bool legacy = false;                // size frame, erase byte, byte-offset addresses
  std::chrono::milliseconds erase_time{3000};
  bool start_in_upload_mode = false;  // put into upload mode by hand: hello at 115200
  bool keep_running = false;          // back to NMEA mode after each transfer
  bool nak_bad = false;               // no reply to a frame that failed its checks

  // Faults.
  bool silent = false;                // sends nothing at all
  bool no_ok = false;                 // no 0x55 answer in the handshake
  unsigned hello_after = 1;           // enters upload mode on the Nth upload command
  std::optional<std::uint32_t> no_reply_to;
  std::optional<std::uint32_t> half_reply_to;  // reply stops after its first marker pair
  bool noise = false;                 // noise bursts before replies and handshake bytes
  bool no_final_reply = false;        // no reply to a data frame other than 1024 bytes
  std::optional<std::uint32_t> hangup_after;   // line dropped once block K is answered
  bool erase_flood = false;           // bytes other than 0x77 all through the erase wait
};

}  // namespace gpsupload::sim
