/*
 * Translates upload outcomes into the process's exit status and into a sentence for the user.
 * `RunExitStatus` settles a run as a whole: interruption first, then a single outcome through
 * `ExitStatusFor`, then a verdict over several. `FailureAdvice` is independent of it and works on
 * one outcome at a time.
 */
#include "cli/exit_status.h"

#include <algorithm>

int ExitStatusFor(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::Transmitted: return exit_status::kTransmitted;
    case UploadOutcome::NoFinalReply: return exit_status::kNoFinalReply;
    case UploadOutcome::NoReceiver: return exit_status::kNoReceiver;
    case UploadOutcome::NoUploadMode: return exit_status::kNoUploadMode;
    case UploadOutcome::FileError: return exit_status::kFileError;
    case UploadOutcome::ErrorReply: return exit_status::kErrorReply;
    case UploadOutcome::Terminated: return exit_status::kTerminated;
    // There is no default label, so a compiler that checks enum switches can point at an outcome
    // added later.
    case UploadOutcome::Running: break;
  }
  return exit_status::kTerminated;  // an upload that never ended was cut short
}

int RunExitStatus(const std::vector<UploadOutcome>& outcomes, bool search_all, bool interrupted) {
  const bool stopped = std::find(outcomes.begin(), outcomes.end(), UploadOutcome::Terminated) != outcomes.end();
  // Both are required: an interrupt that came after every upload had ended leaves the ordinary
  // status in place.
  if (interrupted && stopped) return exit_status::kTerminated;
  // A lone upload keeps its specific code, where several share `kSomeFailed`.
  if (outcomes.size() == 1) return ExitStatusFor(outcomes.front());
  bool any_found = false;
  bool all_transmitted = true;
  for (const UploadOutcome outcome : outcomes) {
    // In a search of all ports a silent one is no failure: Transmitted plus NoReceiver gives
    // `kTransmitted`, but `kSomeFailed` when the ports were named.
    if (search_all && outcome == UploadOutcome::NoReceiver) continue;
    any_found = true;
    if (outcome != UploadOutcome::Transmitted) all_transmitted = false;
  }
  // Also reached with an empty `outcomes`.
  if (!any_found) return exit_status::kNoReceiver;
  return all_transmitted ? exit_status::kTransmitted : exit_status::kSomeFailed;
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
      // The advice differs because without the end frame the receiver has not been told to leave
      // upload mode.
      if (!end_frame_sent) {
        return "stopped: the upload was terminated; the end frame could not be sent, so the receiver may "
               "still be in upload mode: switch it off and on";
      }
      return "stopped: the upload was terminated; the receiver was told to leave upload mode";
    case UploadOutcome::Running: break;
  }
  return "failed: the upload did not end";
}
