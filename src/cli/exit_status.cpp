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
