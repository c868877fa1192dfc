/*
 * Sends one message to both the log and the status line.
 */
#include "domain/feedback.h"

void Report(Feedback& feedback, const std::string& text) {
  feedback.LogLine(text);
  feedback.ShowStatus(text);
}
