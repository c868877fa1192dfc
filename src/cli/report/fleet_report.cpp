/*
 * Turns one upload's log changes and typed events into lines for a console, an optional log file
 * and an optional board row. OnLogChange and OnEvent hold mutex_ for their whole run and work
 * through helpers that take no lock of their own, so a helper may read result_ and held_ only when
 * called from them. The order of events matters: a transfer's start or erase steps set the size
 * and the clock reading that later blocks are measured against. What the events tell gathers in
 * result_, which Outcome copies out.
 */
#include "cli/report/fleet_report.h"

#include "cli/exit_status.h"
#include "cli/output/json_line.h"
#include "cli/output/terminal_output.h"
#include "domain/open_failure_hint.h"

namespace {

// A legacy erase wait moves on with every read; a program needs no more than
// this many of its steps a second.
constexpr auto kEraseJsonInterval = std::chrono::milliseconds(100);

std::string ModeName(UploadMode mode) {
  switch (mode) {
    case umStandard: return "standard";
    case umLegacyPrimary: return "legacy";
    case umNone: break;
  }
  return "none";
}

}  // namespace

// The switch has no default, so a compiler can warn when a new failure is added without a name. A
// value outside the list ends as "other".
std::string OpenFailureName(OpenFailure failure) {
  switch (failure) {
    case OpenFailure::None: return "none";
    case OpenFailure::NotFound: return "not_found";
    case OpenFailure::PermissionDenied: return "permission_denied";
    case OpenFailure::Busy: return "busy";
    case OpenFailure::NotASerialPort: return "not_a_serial_port";
    case OpenFailure::Other: return "other";
    case OpenFailure::HostNotFound: return "host_not_found";
    case OpenFailure::ConnectionRefused: return "connection_refused";
    case OpenFailure::NoAnswer: return "no_answer";
    case OpenFailure::NoLineControl: return "no_line_control";
    case OpenFailure::ConnectionClosed: return "connection_closed";
  }
  return "other";
}

// Members are initialised in the order of their declaration: clock_ has to stay declared before
// start_, which calls it, and options_ is filled before the body reads its port. The parameters
// have been moved from by then, so the body uses the members.
FleetReport::FleetReport(OutputThread& console, OutputThread* log_file, FleetBoard* board, size_t row,
                         Options options, Clock clock)
    : console_(console),
      log_file_(log_file),
      board_(board),
      row_(row),
      options_(std::move(options)),
      clock_(std::move(clock)),
      start_(clock_()) {
  result_.port = options_.port;
}

FleetReport::Result FleetReport::Outcome() const {
  // The copy is made under the lock, so a caller may ask while another thread is still reporting.
  std::lock_guard lock(mutex_);
  return result_;
}

std::string FleetReport::Prefix(const std::string& port) const {
  // The upload's own port wins over the one an event names. For a search with no port set, an
  // event from "ttyUSB0" gives "ttyUSB0: "; with both empty the line gets no prefix at all.
  const std::string& name = options_.port.empty() ? port : options_.port;
  return name.empty() ? "" : name + ": ";
}

void FleetReport::Message(const std::string& port, const std::string& text) {
  // Plain text is dropped in the Json form, so a program reading the output meets nothing but
  // objects.
  if (options_.form == Form::Json) return;
  console_.PostKeptLine(Prefix(port) + text, row_);
}

void FleetReport::Json(const std::string& text) {
  if (options_.form == Form::Json) console_.PostKeptLine(text, row_);
}

void FleetReport::JsonProgress(const std::string& text) {
  if (options_.form == Form::Json) console_.PostProgress(text, row_);
}

void FleetReport::Board(std::string state) {
  // Called with mutex_ held while Show takes the board's own lock: the order is report first,
  // board second, and the board must not call back into a report.
  if (board_ == nullptr) return;
  board_->Show(row_, std::move(state), console_);
}

void FleetReport::LogText(const std::string& text) {
  // Log texts carry no port, so the one known so far is used: during a search these lines stay
  // without a port until the receiver is found.
  const std::string port = result_.port;
  if (log_file_ != nullptr) log_file_->PostLine(Prefix(port) + text, false, row_);
  if (options_.verbosity != UploadReport::Verbosity::Verbose) return;
  // The debug log has lines for every frame: past the output's bound they
  // are counted, not kept.
  if (options_.form == Form::Json) {
    JsonLine line;
    line.Add("event", "log");
    if (!port.empty()) line.Add("port", port);
    console_.PostLine(line.Add("text", text).Text(), false, row_);
  } else {
    console_.PostLine(Prefix(port) + text, false, row_);
  }
}

void FleetReport::SettleHeld() {
  // The held line is cleared once written, so settling again without a new line writes nothing.
  if (!held_) return;
  LogText(*held_);
  held_.reset();
}

void FleetReport::OnLogChange(RecordingFeedback::Event change, const std::string& text, int) {
  std::lock_guard lock(mutex_);
  switch (change) {
    case RecordingFeedback::Event::LogLine:
      // Lines of several uploads interleave, so nothing is replaced in
      // place: each line waits until it can no longer be replaced (the
      // erase count), then is written once.
      SettleHeld();
      held_ = text;
      return;
    case RecordingFeedback::Event::ReplaceLogLine:
      // The older text is lost on purpose: after counts 1, 2 and 3 replaced one another, the next
      // LogLine or the end of the upload writes only 3.
      held_ = text;
      return;
    case RecordingFeedback::Event::Status:
      result_.status = text;
      return;
    case RecordingFeedback::Event::Progress:
      return;
  }
}

void FleetReport::OnEvent(const UploadEvent& event) {
  std::lock_guard lock(mutex_);
  const bool normal = options_.verbosity == UploadReport::Verbosity::Normal;
  const bool quiet = options_.verbosity == UploadReport::Verbosity::Quiet;
  if (const auto* failed = std::get_if<PortOpenFailed>(&event)) {
    const std::string hint = OpenFailureHint(*failed, options_.port_named, HintReader::CommandLine);
    JsonLine line;
    line.Add("event", "port_open_failed").Add("port", failed->port);
    line.Add("failure", OpenFailureName(failed->failure)).Add("reason", failed->reason);
    Json(line.Add("hint", hint).Text());
    // The JSON object has gone out by now, with an empty hint. Without a hint no text is written
    // and the row keeps its state.
    if (hint.empty()) return;
    if (options_.verbosity != UploadReport::Verbosity::Verbose) Message(failed->port, *EventText(event, options_.kind_name));
    Message(failed->port, OpenFailureHintLine(hint));
    Board("cannot open");
  } else if (const auto* found = std::get_if<ReceiverFound>(&event)) {
    // Log lines and later events that name no port, such as blocks and erase steps, take it from
    // here.
    result_.port = found->port;
    result_.answer = found->answer;
    Json(JsonLine()
             .Add("event", "receiver_found")
             .Add("port", found->port)
             .Add("rate", uint64_t{found->rate})
             .Add("answer", found->answer)
             .Text());
    if (normal) Message(found->port, *EventText(event, options_.kind_name));
    Board("found at " + std::to_string(found->rate) + " baud");
  } else if (const auto* entered = std::get_if<UploadModeEntered>(&event)) {
    result_.port = entered->port;
    Json(JsonLine()
             .Add("event", "upload_mode_entered")
             .Add("port", entered->port)
             .Add("mode", ModeName(entered->mode))
             .Text());
    if (normal) Message(entered->port, *EventText(event, options_.kind_name));
    Board("upload mode");
  } else if (const auto* started = std::get_if<TransferStarted>(&event)) {
    size_ = started->size;
    transfer_start_ = clock_();
    JsonLine line;
    line.Add("event", "transfer_started");
    if (!result_.port.empty()) line.Add("port", result_.port);
    Json(line.Add("size", started->size).Add("mode", ModeName(started->mode)).Text());
    // A legacy transfer waits for the erase first, and its steps fill the row, so no empty bar is
    // shown for it.
    if (started->mode != umLegacyPrimary) Board(TerminalOutput::BarText(0, size_, 0));
  } else if (const auto* erase = std::get_if<EraseStep>(&event)) {
    // Moved on with every step, so after the wait it stands at the last one and the rate does not
    // count the erase time.
    transfer_start_ = clock_();
    // Step 1 is written at once, whatever came before. Later steps need 100 ms since the last one
    // written: of steps at 0, 40, 80 and 120 ms, those at 0 and 120 go out.
    if (erase->step == 1 || transfer_start_ - last_erase_json_ >= kEraseJsonInterval) {
      last_erase_json_ = transfer_start_;
      JsonLine line;
      line.Add("event", "erase_step");
      if (!result_.port.empty()) line.Add("port", result_.port);
      JsonProgress(line.Add("step", erase->step).Text());
    }
    if (erase->step == 1 && normal && options_.form == Form::Lines) Message(result_.port, "Erasing");
    Board(EraseStepText(erase->step));
  } else if (const auto* block = std::get_if<BlockAcknowledged>(&event)) {
    result_.bytes_sent = block->bytes_sent;
    JsonLine line;
    line.Add("event", "block_acknowledged");
    if (!result_.port.empty()) line.Add("port", result_.port);
    JsonProgress(
        line.Add("index", uint64_t{block->index}).Add("bytes_sent", block->bytes_sent).Add("size", size_).Text());
    const double seconds = std::chrono::duration<double>(clock_() - transfer_start_).count();
    Board(TerminalOutput::BarText(block->bytes_sent, size_, seconds));
    // Whole tenths of the image: 500 of 2000 bytes gives 2, shown as 20%, and the next line waits
    // for another tenth. An empty image counts as complete, which also avoids a division by zero.
    // last_tenth_ starts at -1, so the first block is told even at 0%.
    const int tenth = size_ == 0 ? 10 : static_cast<int>(block->bytes_sent * 10 / size_);
    if (options_.form == Form::Lines && !quiet && tenth != last_tenth_) {
      last_tenth_ = tenth;
      console_.PostProgress(Prefix(result_.port) + std::to_string(tenth * 10) + "% (" +
                                std::to_string(block->bytes_sent) + " of " + std::to_string(size_) + " bytes)",
                            row_);
    }
  } else if (const auto* lost = std::get_if<PortLost>(&event)) {
    Json(JsonLine().Add("event", "port_lost").Add("port", lost->port).Text());
    // Verbose output has the log's own line already.
    if (!quiet && options_.verbosity != UploadReport::Verbosity::Verbose) {
      Message(lost->port, *EventText(event, options_.kind_name));
    }
    Board(lost->stuck ? "port stopped taking bytes" : "port went away");
  } else if (const auto* ended = std::get_if<UploadEnded>(&event)) {
    // No further log line is awaited that would push the held one out, so it is written here,
    // ahead of the final status.
    SettleHeld();
    result_.outcome = ended->outcome;
    result_.end_frame_sent = ended->end_frame_sent;
    // Counted from the construction of this report, so the search and the erase wait are included,
    // unlike in the bar's seconds.
    result_.seconds = std::chrono::duration<double>(clock_() - start_).count();
    // The row ends with how the upload went: a status such as
    // "Transmitted:..." is shown also when the final frame went unanswered.
    Board(OutcomeText(ended->outcome));
    // The closing line is written at every verbosity, Quiet included.
    if (options_.form == Form::Json) {
      JsonLine line;
      line.Add("event", "upload_ended");
      if (!result_.port.empty()) line.Add("port", result_.port);
      line.Add("status", result_.status).Add("outcome", OutcomeName(ended->outcome));
      line.Add("exit", ExitStatusFor(ended->outcome)).Add("bytes_sent", result_.bytes_sent);
      Json(line.Text());
    } else {
      console_.PostKeptLine(Prefix(result_.port) + "status: " + result_.status, row_);
    }
  }
}
