/*
 * Checks the starting state of a fresh recording feedback, then that Report sends its text to the
 * log first and the status second.
 */
#include <gtest/gtest.h>

#include "domain/port_operations.h"
#include "support/test_link.h"

namespace {

TEST(Reporting, LogStartsWithOneEmptyLineAndReportWritesLogThenStatus) {
  RecordingFeedback feedback;
  std::vector<std::string> order;
  feedback.SetListener([&](RecordingFeedback::Event event, const std::string& text, int) {
    // Any event other than LogLine is labelled as status, so a stray extra event would also break
    // the order check.
    order.push_back((event == RecordingFeedback::Event::LogLine ? "log:" : "status:") + text);
  });
  EXPECT_EQ(feedback.Log(), std::vector<std::string>{""});
  EXPECT_EQ(feedback.Progress(), 1);

  Report(feedback, "GPS -> Hello");
  EXPECT_EQ(feedback.Log(), (std::vector<std::string>{"", "GPS -> Hello"}));
  EXPECT_EQ(feedback.Status(), "GPS -> Hello");
  EXPECT_EQ(order, (std::vector<std::string>{"log:GPS -> Hello", "status:GPS -> Hello"}));
}

}  // namespace
