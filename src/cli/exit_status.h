#pragma once

#include <string>
#include <vector>

#include "domain/upload_outcome.h"

// Exit codes of gpsupload-cli, so scripts can act on what happened.
namespace exit_status {
inline constexpr int kTransmitted = 0;    // every frame went out and the final frame was answered
inline constexpr int kUsage = 2;          // bad usage or input; nothing was sent
inline constexpr int kNoReceiver = 3;     // no receiver answered on any port and rate tried
inline constexpr int kNoUploadMode = 4;   // the receiver did not enter upload mode
inline constexpr int kErrorReply = 5;     // a frame went unanswered; the transfer stopped
inline constexpr int kFileError = 6;      // the image file could not be opened or read, or changed meanwhile
inline constexpr int kNoFinalReply = 7;   // all sent, but the receiver did not confirm the final frame
inline constexpr int kSomeFailed = 8;    // several uploads, and at least one did not transmit
inline constexpr int kOutputNotWritten = 9;  // all sent, but the --log or --trace file could not be written
inline constexpr int kTerminated = 130;   // stopped by Ctrl-C or SIGTERM
}  // namespace exit_status

int ExitStatusFor(UploadOutcome outcome);

// The exit status of a run, from how each of its uploads ended: one upload
// keeps its own status; several end 0 when every one transmitted, otherwise
// "some failed". An interrupt that stopped an upload gives the interrupt's
// status; one that came after every upload had ended changes nothing. With
// `search_all` a port with no receiver behind it is no failure, and no
// receiver on any port is the status of a search that found none.
int RunExitStatus(const std::vector<UploadOutcome>& outcomes, bool search_all, bool interrupted);

// One plain line for an upload that did not end well: what went wrong and
// what to try. Empty for a transmitted upload.
std::string FailureAdvice(UploadOutcome outcome, bool end_frame_sent = true);
