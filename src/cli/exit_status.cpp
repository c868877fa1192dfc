#include "cli/exit_status.h"

int ExitStatusFor(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::Transmitted: return exit_status::kTransmitted;
    case UploadOutcome::NoFinalReply: return exit_status::kNoFinalReply;
    case UploadOutcome::NoReceiver: return exit_status::kNoReceiver;
    case UploadOutcome::NoUploadMode: return exit_status::kNoUploadMode;
    case UploadOutcome::FileError: return exit_status::kFileError;
    case UploadOutcome::ErrorReply: return exit_status::kErrorReply;
    case UploadOutcome::Terminated: return exit_status::kTerminated;
    case UploadOutcome::Running: break;
  }
  return exit_status::kTerminated;  // an upload that never ended was cut short
}

std::string FailureAdvice(UploadOutcome outcome, bool end_frame_sent) {
  switch (outcome) {
    case UploadOutcome::Transmitted: return {};
    case UploadOutcome::NoReceiver:
      return "failed: no receiver answered; check the cable and that the receiver is on with its "
             "NMEA output enabled, or name its port (--port) and rate (--rate)";
    case UploadOutcome::NoUploadMode:
      return "failed: the receiver did not enter upload mode; switch it off and on and send again "
             "(an older receiver may need --legacy, one left in upload mode --repair)";
    case UploadOutcome::ErrorReply:
      return "failed: the receiver stopped answering or the port went away during the transfer; "
             "the map is incomplete: check the cable and send again";
    case UploadOutcome::FileError:
      return "failed: the image file could not be sent (see above); check its name and that "
             "nothing writes to it meanwhile";
    case UploadOutcome::NoFinalReply:
      return "failed: every block went out but the receiver did not confirm the last one; the map "
             "may be incomplete: check it on the receiver or send again";
    case UploadOutcome::Terminated:
      if (!end_frame_sent) {
        return "stopped: the upload was terminated; the end frame could not be sent, so the receiver may "
               "still be in upload mode: switch it off and on";
      }
      return "stopped: the upload was terminated; the receiver was told to leave upload mode";
    case UploadOutcome::Running: break;
  }
  return "failed: the upload did not end";
}
