#pragma once

#include <cstdint>
#include <string>

#include "domain/upload_event.h"
#include "domain/upload_outcome.h"
#include "upload/recording_feedback.h"

// How one upload of a run went, once it has ended.
struct UploadResult {
  std::string port;    // where the receiver answered, or the upload's port
  std::string answer;  // the receiver's version line, empty when none answered
  std::string status;  // the final status line
  UploadOutcome outcome = UploadOutcome::Running;
  uint64_t bytes_sent = 0;
  double seconds = 0;  // from the start to the end of the upload
  bool end_frame_sent = true;  // a stopped upload's end frame went out
};

// What the command line tells the user about one upload of a run: the
// upload's log changes and typed events go in, in the order the upload makes
// them; how it went comes out.
class UploadTeller {
 public:
  virtual ~UploadTeller() = default;
  virtual void OnLogChange(RecordingFeedback::Event change, const std::string& text, int value) = 0;
  virtual void OnEvent(const UploadEvent& event) = 0;
  virtual UploadResult Outcome() const = 0;
};

// Hands an upload's log changes and typed events to its teller.
inline void SendFeedbackTo(RecordingFeedback& feedback, UploadTeller& teller) {
  feedback.SetListener([&teller](RecordingFeedback::Event change, const std::string& text, int value) {
    teller.OnLogChange(change, text, value);
  });
  feedback.SetEventListener([&teller](const UploadEvent& event) { teller.OnEvent(event); });
}
