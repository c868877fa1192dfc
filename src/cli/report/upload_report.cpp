/*
 * Turns one upload's log changes and events into console lines, a live erase count and a live bar,
 * with the log copied to a file when there is one. TransferStarted and EraseStep set the size and
 * start time that ShowBar reads, so they must come before the blocks. mutex_ guards only result_;
 * the size and start time have no lock, so events must come from one thread at a time.
 */
#include "cli/report/upload_report.h"

#include "cli/report/event_text.h"
#include "cli/output/terminal_output.h"
#include "domain/open_failure_hint.h"

UploadReport::UploadReport(OutputThread& console, OutputThread* log_file, Options options,
                           Clock clock)
    : console_(console), log_file_(log_file), options_(std::move(options)), clock_(std::move(clock)) {}

UploadResult UploadReport::Outcome() const {
  std::lock_guard lock(mutex_);
  return result_;
}

void UploadReport::OnLogChange(RecordingFeedback::Event change, const std::string& text, int) {
  if (change == RecordingFeedback::Event::Status) {
    std::lock_guard lock(mutex_);
    result_.status = text;
    return;
  }
  const bool replaces = change == RecordingFeedback::Event::ReplaceLogLine;
  // Progress and other changes stop here. For the rest, the flag tells the sinks whether the text
  // takes the place of the previous line.
  if (change != RecordingFeedback::Event::LogLine && !replaces) return;
  if (log_file_ != nullptr) log_file_->PostLine(text, replaces);
  if (options_.verbosity == Verbosity::Verbose) console_.PostLine(text, replaces);
}

void UploadReport::ShowBar(uint64_t sent) {
  if (options_.verbosity == Verbosity::Quiet) return;
  const double seconds = std::chrono::duration<double>(clock_() - transfer_start_).count();
  console_.PostLive(ConsoleSink::Live::Bar, TerminalOutput::BarText(sent, image_size_, seconds));
}

void UploadReport::OnEvent(const UploadEvent& event) {
  const bool normal = options_.verbosity == Verbosity::Normal;
  if (const auto* failed = std::get_if<PortOpenFailed>(&event)) {
    const std::string hint = OpenFailureHint(*failed, options_.port_named, HintReader::CommandLine);
    // Without a hint nothing is said about the port. With one, the lines go out even when Quiet.
    if (hint.empty()) return;
    // Verbose output has the log's own line already.
    if (options_.verbosity != Verbosity::Verbose) console_.PostLine(*EventText(event, options_.kind_name));
    console_.PostLine(OpenFailureHintLine(hint));
  } else if (std::holds_alternative<ReceiverFound>(event)) {
    if (normal) console_.PostLine(*EventText(event, options_.kind_name));
  } else if (std::holds_alternative<UploadModeEntered>(event)) {
    if (normal) console_.PostLine(*EventText(event, options_.kind_name));
  } else if (std::holds_alternative<PortLost>(event)) {
    // Verbose output has the log's own line already.
    if (normal) console_.PostLine(*EventText(event, options_.kind_name));
  } else if (const auto* started = std::get_if<TransferStarted>(&event)) {
    image_size_ = started->size;
    transfer_start_ = clock_();
    // The legacy form's erase wait comes first, with its own count.
    if (started->mode != umLegacyPrimary) ShowBar(0);
  } else if (const auto* erase = std::get_if<EraseStep>(&event)) {
    // The rate and the time left count from the first block, after the wait.
    transfer_start_ = clock_();
    // Left out when Verbose, where the debug log's own lines show the wait.
    if (normal) console_.PostLive(ConsoleSink::Live::Counter, EraseStepText(erase->step));
  } else if (const auto* block = std::get_if<BlockAcknowledged>(&event)) {
    ShowBar(block->bytes_sent);
  } else if (const auto* ended = std::get_if<UploadEnded>(&event)) {
    // Only the status, the outcome and the end frame are recorded here: the port, answer, bytes
    // and seconds of the result keep their defaults.
    std::lock_guard lock(mutex_);
    result_.end_frame_sent = ended->end_frame_sent;
    result_.outcome = ended->outcome;
  }
}
