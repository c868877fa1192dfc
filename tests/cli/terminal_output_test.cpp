#include <gtest/gtest.h>

#include <cstdio>

#include "cli/terminal_output.h"

namespace {

using Event = RecordingFeedback::Event;

// Runs the feedback of an erase wait and a block through the output and
// returns what was printed.
std::string Render(bool terminal) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  uint64_t sent = 0;
  auto now = std::chrono::steady_clock::time_point{};
  TerminalOutput output(out, {terminal, false, 2048}, [&] { return sent; }, [&] { return now; });
  RecordingFeedback feedback;
  feedback.SetListener([&](Event e, const std::string& text, int value) { output.OnEvent(e, text, value); });

  Report(feedback, "Host -> $6A");
  sent = 15;  // the size frame and the erase request
  feedback.LogLine(" ");
  for (int step = 1; step <= 3; ++step) {
    now += std::chrono::seconds(1);
    feedback.DeleteLogLine(feedback.LogLineCount(nullptr) - 1);
    feedback.LogLine("Erasing " + std::to_string(step));
    feedback.ShowStatus("Erasing " + std::to_string(step));
  }
  // The rate and the time left count from the first block, not from the erase.
  feedback.ShowStatus("Host -> GPS sent: 1024x0");
  now += std::chrono::seconds(2);
  sent += 1034;
  feedback.LogLine("GPS -> Host: (8E 0 1 8E 0 0 )");
  Report(feedback, "Transmitted:2050 bytes");
  output.Finish();
  std::fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

TEST(TerminalOutput, WithoutATerminalEveryLogLineIsPrintedPlainly) {
  EXPECT_EQ(Render(false),
            "Host -> $6A\n \nErasing 1\nErasing 2\nErasing 3\nGPS -> Host: (8E 0 1 8E 0 0 )\n"
            "Transmitted:2050 bytes\n");
}

TEST(TerminalOutput, OnATerminalTheEraseCounterRewritesItsLineAndABarFollows) {
  const std::string text = Render(true);
  // Each erase step moves up one line and rewrites it.
  for (int step = 1; step <= 3; ++step) {
    EXPECT_NE(text.find("\033[1A\r\033[KErasing " + std::to_string(step) + "\n"), std::string::npos);
  }
  EXPECT_NE(text.find("[############............]  50%  1.0 KiB / 2.0 KiB  0.5 KiB/s  0:02 left"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Transmitted:2050 bytes\n"), std::string::npos);
  // No bar while the receiver erases: nothing has been sent yet.
  const std::string erasing = text.substr(0, text.find("Erasing 3\n"));
  EXPECT_EQ(erasing.find("KiB"), std::string::npos) << erasing;
}

TEST(TerminalOutput, BarText) {
  EXPECT_EQ(TerminalOutput::BarText(0, 4096, 0.0, 8), "[........]   0%  0.0 KiB / 4.0 KiB");
  EXPECT_EQ(TerminalOutput::BarText(1024, 4096, 1.0, 8),
            "[##......]  25%  1.0 KiB / 4.0 KiB  1.0 KiB/s  0:03 left");
  EXPECT_EQ(TerminalOutput::BarText(9999, 4096, 1.0, 8).substr(0, 16), "[########] 100% ");
}

}  // namespace
