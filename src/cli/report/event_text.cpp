/*
 * Turns upload events and outcomes into fixed wording. EventText tests the event variant for each
 * type that has a line and returns nullopt for the rest, while OutcomeText derives its words from
 * OutcomeName, so a changed JSON name changes both.
 */
#include "cli/report/event_text.h"

std::optional<std::string> EventText(const UploadEvent& event, const std::string& kind_name) {
  if (const auto* failed = std::get_if<PortOpenFailed>(&event)) {
    return PortOpenFailedText(failed->port);
  }
  if (const auto* found = std::get_if<ReceiverFound>(&event)) {
    return "Receiver found on " + found->port + " at " + std::to_string(found->rate) + " baud";
  }
  if (const auto* entered = std::get_if<UploadModeEntered>(&event)) {
    return "Upload mode entered on " + entered->port + ": sending the " + kind_name;
  }
  if (const auto* lost = std::get_if<PortLost>(&event)) return PortLostText(*lost);
  return std::nullopt;
}

std::string OutcomeName(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::Running: return "running";
    case UploadOutcome::Transmitted: return "transmitted";
    case UploadOutcome::NoFinalReply: return "no_final_reply";
    case UploadOutcome::NoReceiver: return "no_receiver";
    case UploadOutcome::NoUploadMode: return "no_upload_mode";
    case UploadOutcome::FileError: return "file_error";
    case UploadOutcome::ErrorReply: return "error_reply";
    case UploadOutcome::Terminated: return "terminated";
  }
  // Reached when no case matches, since the switch has no default; the function must still return
  // a string.
  return "running";
}

std::string OutcomeText(UploadOutcome outcome) {
  std::string text = OutcomeName(outcome);
  for (char& c : text) {
    // "no_final_reply" becomes "no final reply"; only this local copy changes.
    if (c == '_') c = ' ';
  }
  return text;
}
