#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "domain/upload_mode.h"
#include "domain/upload_outcome.h"
#include "serial/serial_device.h"

// What happened during an upload, as data, beside the log's text: front
// ends draw their bars, set their exit status and give their hints from
// these and never from the wording of a log line.

// A port of the search (or the repair path's port) did not open.
struct PortOpenFailed {
  std::string port;
  OpenFailure failure = OpenFailure::None;
  std::string reason;  // the system's words, or empty
};

// What the log, the status line and every front end say of it.
inline std::string PortOpenFailedText(const std::string& port) { return "Cannot open port " + port; }

// The receiver answered the version query.
struct ReceiverFound {
  std::string port;
  uint32_t rate = 0;  // bit/s
  std::string answer;  // the version line it sent, as the log shows it
};

// The handshake is done: frames go out from here.
struct UploadModeEntered {
  std::string port;
  UploadMode mode = umNone;
};

// The image file is open and its blocks are about to go out.
struct TransferStarted {
  uint64_t size = 0;  // bytes of the file
  UploadMode mode = umNone;
};

// The receiver answered a data frame (the final one included).
struct BlockAcknowledged {
  uint32_t index = 0;     // 0-based block number
  uint64_t bytes_sent = 0;  // bytes of the file sent so far, at most its size
};

// The reply to a full block has been read and logged, an answer or not;
// a log on the screen keeps itself short here.
struct BlockReplied {
  uint32_t index = 0;  // 0-based block number
};

// The port stopped working in the middle of the upload: the adapter pulled
// out, the line hung up, the network server gone; or, `stuck`, the port is
// there but its line took no bytes within a write's bound.
struct PortLost {
  std::string port;
  bool stuck = false;
};

// What the log, the status line and every front end say of it.
inline std::string PortLostText(const PortLost& lost) {
  return "Port " + lost.port + (lost.stuck ? " stopped taking bytes" : " went away");
}

// The legacy form's erase wait moved on by one read.
struct EraseStep {
  uint64_t step = 0;  // from 1
};

// The erase count in words, as the log, the status line and every front
// end show it: "Erasing 3".
inline std::string EraseStepText(uint64_t step) { return "Erasing " + std::to_string(step); }

// The run is over (also after a stop); comes once per run that ends.
struct UploadEnded {
  UploadOutcome outcome = UploadOutcome::Running;
  // Whether the run's end frame reached the line (after a stop, or after
  // Escape or an error ended the transfer), so the receiver was told to
  // leave upload mode.
  bool end_frame_sent = true;
};

using UploadEvent = std::variant<PortOpenFailed, ReceiverFound, UploadModeEntered, TransferStarted,
                                 BlockAcknowledged, BlockReplied, EraseStep, PortLost, UploadEnded>;
