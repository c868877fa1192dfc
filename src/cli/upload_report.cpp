/*
 * Turns one upload's events and log changes into console and log file lines. Log changes arrive
 * through OnLogChange and typed events through OnEvent; both post to output threads instead of
 * writing themselves. Verbose shows the log's own lines, Normal shows short messages made from the
 * events, and Quiet keeps only the port failures that have a hint. TransferStarted must come
 * before the first block, since it sets the size and start time that the bar is computed from.
 */
#include "cli/upload_report.h"

#include "cli/terminal_output.h"

UploadReport::UploadReport(OutputThread& console, OutputThread* log_file, Options options,
                           Clock clock)
    : console_(console), log_file_(log_file), options_(std::move(options)), clock_(std::move(clock)) {}

// Chooses the advice by the kind of failure and puts the system's reason in front where there is
// one to tell. An empty result means the failure is not worth a line, and OnEvent then prints
// nothing for it.
std::string UploadReport::OpenHint(const PortOpenFailed& failure, bool port_named) {
  const std::string& reason = failure.reason;
  switch (failure.failure) {
    case OpenFailure::PermissionDenied:
      return "  hint: " + reason +
             ": your user needs the 'dialout' group (sudo usermod -aG dialout $USER, then log in "
             "again)";
    case OpenFailure::Busy:
      return "  hint: " + reason +
             ": another program holds the port (ModemManager and brltty often grab USB serial "
             "adapters)";
    case OpenFailure::NotASerialPort:
      return "  hint: " + reason + ": not a serial port";
    case OpenFailure::NotFound:
      // During a search a missing port is expected, so only a port the user named gets the hint.
      return port_named ? "  hint: no such device" : "";
    case OpenFailure::Other:
      return reason.empty() ? "" : "  hint: " + reason;
    case OpenFailure::HostNotFound:
      return "  hint: " + reason + ": the host name does not resolve; check its spelling or give the "
             "machine's address";
    case OpenFailure::ConnectionRefused:
      return "  hint: " + reason + ": nothing takes connections at that port; check the port number "
             "and that the serial port server (such as ser2net) runs there with this port set up";
    case OpenFailure::NoAnswer:
      return "  hint: " + reason + ": check the address, that the machine is on and that no firewall "
             "drops the connection; a raw TCP port gives no Telnet answer: name it socket://";
    case OpenFailure::NoLineControl:
      return "  hint: " + reason + ": the server offers no line control on this port (ser2net: "
             "accepter telnet(rfc2217),tcp,PORT); or name it socket:// and use --repair";
    case OpenFailure::ConnectionClosed:
      return "  hint: " + reason + ": its serial port may be in use by another connection or missing "
             "on that machine";
    case OpenFailure::None:
      break;
  }
  return {};
}

// Status and progress changes are dropped here; just new and replaced log lines pass.
void UploadReport::OnLogChange(RecordingFeedback::Event change, const std::string& text, int) {
  const bool replaces = change == RecordingFeedback::Event::ReplaceLogLine;
  if (change != RecordingFeedback::Event::LogLine && !replaces) return;
  // The log file gets each line whatever the verbosity; the console gets them in Verbose alone.
  // The replace flag travels with the text, so each output decides how to show a rewritten line.
  if (log_file_ != nullptr) log_file_->PostLine(text, replaces);
  if (options_.verbosity == Verbosity::Verbose) console_.PostLine(text, replaces);
}

void UploadReport::ShowBar(uint64_t sent) {
  if (options_.verbosity == Verbosity::Quiet) return;
  // Seconds run from transfer_start_, which the erase steps move forward.
  const double seconds = std::chrono::duration<double>(clock_() - transfer_start_).count();
  console_.PostLive(ConsoleSink::Live::Bar, TerminalOutput::BarText(sent, image_size_, seconds));
}

void UploadReport::OnEvent(const UploadEvent& event) {
  // Verbose is left out on purpose: its console already carries the log's lines, and these
  // messages would tell the same things twice.
  const bool normal = options_.verbosity == Verbosity::Normal;
  if (const auto* failed = std::get_if<PortOpenFailed>(&event)) {
    const std::string hint = OpenHint(*failed, options_.port_named);
    // Leaves before the "Cannot open port" line too, so a search over absent ports stays silent.
    if (hint.empty()) return;
    // Verbose output has the log's own line already.
    if (options_.verbosity != Verbosity::Verbose) console_.PostLine("Cannot open port " + failed->port);
    console_.PostLine(hint);
  } else if (const auto* found = std::get_if<ReceiverFound>(&event)) {
    if (normal) {
      console_.PostLine("Receiver found on " + found->port + " at " + std::to_string(found->rate) +
                        " baud");
    }
  } else if (const auto* entered = std::get_if<UploadModeEntered>(&event)) {
    if (normal) {
      console_.PostLine("Upload mode entered on " + entered->port + ": sending the " +
                        options_.kind_name);
    }
  } else if (const auto* started = std::get_if<TransferStarted>(&event)) {
    image_size_ = started->size;
    transfer_start_ = clock_();
    // The legacy form's erase wait comes first, with its own count.
    if (started->mode != umLegacyPrimary) ShowBar(0);
  } else if (const auto* erase = std::get_if<EraseStep>(&event)) {
    // The rate and the time left count from the first block, after the wait.
    transfer_start_ = clock_();
    // Each step restarts the clock above, so after the last one the time counts from the end of
    // the wait. With steps at 1 s and 2 s and a block at 5 s, the bar is given 3 seconds.
    if (normal) console_.PostLive(ConsoleSink::Live::Counter, "Erasing " + std::to_string(erase->step));
  } else if (const auto* block = std::get_if<BlockAcknowledged>(&event)) {
    ShowBar(block->bytes_sent);
  } else if (const auto* ended = std::get_if<UploadEnded>(&event)) {
    // Kept for the caller to read once the upload is over; nothing is printed here.
    outcome_ = ended->outcome;
  }
}
