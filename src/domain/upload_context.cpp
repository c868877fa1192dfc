/*
 * Passes the worker's reports and setting reads on to `feedback` and `settings`, each after a stop
 * check that throws UploadStopped, while the claim on the run's end is settled by one atomic
 * exchange instead.
 */
#include "domain/upload_context.h"

void UploadContext::ClaimRunEnd() {
  RunEnding expected = RunEnding::Open;
  // A failed exchange loads the current value into `expected`, which tells a stop's claim (throw)
  // from the worker's own earlier one (return as normal). The weak form could fail while still
  // Open and leave the run unclaimed.
  if (!state.Ending.compare_exchange_strong(expected, RunEnding::ByWorker) &&
      expected == RunEnding::ByStop) {
    throw UploadStopped();
  }
}

void UploadContext::Report(const std::string& text) {
  CheckStop();
  ::Report(feedback, text);
}

void UploadContext::LogLine(const std::string& text) {
  CheckStop();
  feedback.LogLine(text);
}

void UploadContext::ShowStatus(const std::string& text) {
  CheckStop();
  feedback.ShowStatus(text);
}

void UploadContext::ShowProgress(int position) {
  CheckStop();
  feedback.ShowProgress(position);
}

void UploadContext::ReplaceLogLine(const std::string& text) {
  CheckStop();
  feedback.ReplaceLogLine(text);
}

void UploadContext::Notify(const UploadEvent& event) {
  CheckStop();
  feedback.Notify(event);
}

bool UploadContext::IsOn(Option control) {
  CheckStop();
  return settings.IsOn(control);
}

int UploadContext::ItemCount(ChoiceList list) {
  CheckStop();
  return settings.ItemCount(list);
}

std::string UploadContext::Item(ChoiceList list, int index) {
  CheckStop();
  return settings.Item(list, index);
}

int UploadContext::ChosenIndex(ChoiceList list) {
  CheckStop();
  return settings.ChosenIndex(list);
}

void UploadContext::Choose(ChoiceList list, int index) {
  CheckStop();
  settings.Choose(list, index);
}

std::string UploadContext::ImageFile() {
  CheckStop();
  return settings.ImageFile();
}

// Checking first keeps a stopped worker from using up a key press.
bool UploadContext::EscapePressed() {
  CheckStop();
  return settings.EscapePressed();
}
