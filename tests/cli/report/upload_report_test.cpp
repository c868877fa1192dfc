#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/output/console_sink.h"
#include "cli/output/output_thread.h"
#include "cli/report/upload_report.h"
#include "upload/recording_feedback.h"

namespace {

class RecordingSink : public ConsoleSink {
 public:
  void Line(const std::string& text, bool) override { lines.push_back(text); }
  void ShowLive(Live, const std::string&) override {}
  void Skipped(uint64_t) override {}
  void Finish() override {}

  std::vector<std::string> lines;
};

// The lines one upload shows at each verbosity, for a transfer whose port
// went away after its first block.
std::vector<std::string> LinesOfALostPort(UploadReport::Verbosity verbosity) {
  RecordingSink console;
  OutputThread console_thread(console);
  RecordingFeedback feedback;
  UploadReport report(console_thread, nullptr, {verbosity, true, "detailed map"});
  feedback.SetListener([&report](RecordingFeedback::Event change, const std::string& text, int value) {
    report.OnLogChange(change, text, value);
  });
  feedback.SetEventListener([&report](const UploadEvent& event) { report.OnEvent(event); });
  feedback.Notify(ReceiverFound{"/dev/ttyUSB0", 4800, "$PMGNVER,SIM,1.00*10"});
  feedback.Notify(UploadModeEntered{"/dev/ttyUSB0", umStandard});
  feedback.LogLine("Port /dev/ttyUSB0 went away");
  feedback.Notify(PortLost{"/dev/ttyUSB0"});
  feedback.Notify(UploadEnded{UploadOutcome::ErrorReply});
  console_thread.Finish();
  EXPECT_EQ(report.Outcome().outcome, UploadOutcome::ErrorReply);
  return console.lines;
}

// The engine knows when the port went away; the default output says so, with
// the port, as the output of several uploads does. Verbose output has the
// log's own line once; quiet output keeps to the status.
TEST(UploadReport, APortThatWentAwayIsNamedAtEachVerbosity) {
  EXPECT_EQ(LinesOfALostPort(UploadReport::Verbosity::Normal),
            (std::vector<std::string>{"Receiver found on /dev/ttyUSB0 at 4800 baud",
                                      "Upload mode entered on /dev/ttyUSB0: sending the detailed map",
                                      "Port /dev/ttyUSB0 went away"}));
  EXPECT_EQ(LinesOfALostPort(UploadReport::Verbosity::Verbose),
            (std::vector<std::string>{"Port /dev/ttyUSB0 went away"}));
  EXPECT_TRUE(LinesOfALostPort(UploadReport::Verbosity::Quiet).empty());
}

}  // namespace
