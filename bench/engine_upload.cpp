/*
 * Runs one upload of the engine inside the bench process and turns its typed events into timed
 * moments and byte counts. The constructor narrows the search to one port and one rate, then hooks
 * two listeners to the feedback: one counts log lines, the other hands upload events to OnEvent.
 * What they record sits under mutex_, and Note wakes a caller blocked in WaitFor through noted_.
 * The accessors take the same mutex, so they can be called while the upload runs.
 */
#include "engine_upload.h"

#include <variant>

namespace bench {

std::string OutcomeName(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::Running: return "still running";
    case UploadOutcome::Transmitted: return "transmitted";
    case UploadOutcome::NoFinalReply: return "no reply to the final frame";
    case UploadOutcome::NoReceiver: return "no receiver found";
    case UploadOutcome::NoUploadMode: return "no upload mode";
    case UploadOutcome::FileError: return "image file error";
    case UploadOutcome::ErrorReply: return "a frame went unanswered";
    case UploadOutcome::Terminated: return "terminated";
  }
  // Reached by a value outside the enumerators. The switch has no default, so a compiler that
  // checks switches can point out a new outcome without a name.
  return "unknown";
}

// Members are built in the order the header declares them, and state_ needs that order: its
// initialiser calls Port(), which reads observed_device_. Declaring state_ above observed_device_
// would have it read a pointer not yet built.
EngineUpload::EngineUpload(const std::string& port, const std::string& rate,
                           const std::string& image_file, ObservedSerialDevice::Observer port_observer)
    : port_layer_(port_, clock_, nullptr),
      observed_device_(port_observer ? std::make_unique<ObservedSerialDevice>(
                                           port_layer_, std::move(port_observer))
                                     : nullptr),
      state_(Port()),
      control_(state_, clock_, feedback_, settings_) {
  settings_.SetItems(ChoiceList::Ports, {port});
  settings_.Select(ChoiceList::Ports, port);
  settings_.SetOn(Option::SearchEveryPort, false);
  settings_.Select(ChoiceList::Rates, rate);
  settings_.SetOn(Option::SearchEveryRate, false);
  settings_.SetImageFile(image_file);
  // Both are called in call order under the feedback's lock, so the count
  // of lines a moment records is the one at that point of the run.
  feedback_.SetListener([this](RecordingFeedback::Event change, const std::string&, int) {
    if (change != RecordingFeedback::Event::LogLine) return;
    // Taken while the feedback's lock is held, so code that holds mutex_ must not call into the
    // feedback: the two locks would then be taken in opposite orders.
    std::lock_guard lock(mutex_);
    ++log_lines_;
  });
  feedback_.SetEventListener([this](const UploadEvent& event) { OnEvent(event); });
}

SerialDevice& EngineUpload::Port() {
  if (observed_device_) return *observed_device_;
  return port_layer_;
}


EngineUpload::Moment EngineUpload::NowLocked() const {
  return Moment{std::chrono::steady_clock::now(), ProcessUsageNow(), log_lines_};
}

EngineUpload::Moment EngineUpload::Now() {
  std::lock_guard lock(mutex_);
  return NowLocked();
}

// The caller holds mutex_. The milestone's value is the index into moments_, so a new milestone
// needs a longer array too.
void EngineUpload::Note(Milestone milestone, bool again) {
  std::optional<Moment>& moment = moments_[static_cast<size_t>(milestone)];
  if (moment && !again) return;
  moment = NowLocked();
  noted_.notify_all();
}

void EngineUpload::OnEvent(const UploadEvent& event) {
  std::lock_guard lock(mutex_);
  if (std::holds_alternative<ReceiverFound>(event)) {
    Note(Milestone::ReceiverFound, false);
  } else if (std::holds_alternative<UploadModeEntered>(event)) {
    Note(Milestone::UploadModeEntered, false);
  } else if (const auto* started = std::get_if<TransferStarted>(&event)) {
    transfer_size_ = started->size;
  } else if (const auto* block = std::get_if<BlockAcknowledged>(&event)) {
    bytes_acknowledged_ = block->bytes_sent;
    // Only the last acknowledgements carry the whole size: at most the two
    // last frames of a file of whole blocks (the final one carries its
    // trailer alone), so a moment is taken at most twice a run.
    if (block->bytes_sent == transfer_size_) Note(Milestone::FinalReply, true);
  } else if (const auto* ended = std::get_if<UploadEnded>(&event)) {
    ended_with_ = ended->outcome;
    Note(Milestone::Ended, false);
  }
}

std::optional<EngineUpload::Moment> EngineUpload::WaitFor(Milestone milestone,
                                                          std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // A reference to the slot, not a copy, so the predicate sees what Note stores while the wait has
  // released the lock. A milestone that has already come returns at once.
  const std::optional<Moment>& moment = moments_[static_cast<size_t>(milestone)];
  noted_.wait_for(lock, timeout, [&] { return moment.has_value(); });
  return moment;
}

uint64_t EngineUpload::TransferSize() {
  std::lock_guard lock(mutex_);
  return transfer_size_;
}

uint64_t EngineUpload::BytesAcknowledged() {
  std::lock_guard lock(mutex_);
  return bytes_acknowledged_;
}

std::optional<UploadOutcome> EngineUpload::EndedWith() {
  std::lock_guard lock(mutex_);
  return ended_with_;
}

std::chrono::duration<double, std::milli> EngineUpload::Stop() {
  // The clock brackets the StopUpload call alone; when the run itself ended is a separate moment,
  // Milestone::Ended.
  const auto before = std::chrono::steady_clock::now();
  control_.StopUpload();
  return std::chrono::steady_clock::now() - before;
}

}  // namespace bench
