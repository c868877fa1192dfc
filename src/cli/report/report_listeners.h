#pragma once

#include <string>

#include "domain/upload_event.h"
#include "upload/recording_feedback.h"

// Hands an upload's log changes and typed events to a report (UploadReport,
// FleetReport), in the order the upload makes them.
template <class Report>
void SendFeedbackTo(RecordingFeedback& feedback, Report& report) {
  feedback.SetListener([&report](RecordingFeedback::Event change, const std::string& text, int value) {
    report.OnLogChange(change, text, value);
  });
  feedback.SetEventListener([&report](const UploadEvent& event) { report.OnEvent(event); });
}
