#pragma once

#include <cstdint>

// How the last upload ended, for front ends that must tell a script what
// happened (the log says it to a person).
enum class UploadOutcome : uint8_t {
  Running,        // not ended yet
  Transmitted,    // every frame went out and the final frame was answered
  NoFinalReply,   // every frame went out but the final frame got no reply
  NoReceiver,     // the search found no receiver
  NoUploadMode,   // the receiver did not enter upload mode (or the repair port did not open)
  FileError,      // the image file could not be opened or read, or is too large
  ErrorReply,     // a data frame went unanswered; the transfer stopped
  Terminated,     // stopped by the user (Terminate or Escape)
};
