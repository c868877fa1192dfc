#include "cli/output/terminal_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "support/captured_stream.h"

namespace {

using Live = ConsoleSink::Live;

// What `script` makes the output print.
std::string Render(bool terminal, const std::function<void(TerminalOutput&)>& script) {
  CapturedStream out;
  auto now = std::chrono::steady_clock::time_point{};
  {
    TerminalOutput output(out.get(), terminal, [&] { return now += std::chrono::seconds(1); });
    script(output);
  }
  return out.Close();
}

// An erase wait in the log (a blank line replaced by each count), the erase
// count, a bar, and lines around them.
void EraseThenBlocks(TerminalOutput& output) {
  output.Line("Host -> $6A", false);
  output.Line(" ", false);
  output.Line("Erasing 1", true);
  output.Line("Erasing 2", true);
  output.ShowLive(Live::Counter, "Erasing 1");
  output.ShowLive(Live::Counter, "Erasing 2");
  output.ShowLive(Live::Bar, "[bar 50%]");
  output.Line("GPS -> Host: (8E 0 1 8E 0 0 )", false);
  output.ShowLive(Live::Bar, "[bar 100%]");
  output.Finish();
}

TEST(TerminalOutput, WithoutATerminalNothingIsRedrawnAndCountsAppearSettled) {
  EXPECT_EQ(Render(false, EraseThenBlocks),
            "Host -> $6A\n \nErasing 2\nErasing 2\nGPS -> Host: (8E 0 1 8E 0 0 )\n");
}

TEST(TerminalOutput, OnATerminalCountsRewriteInPlaceAndTheBarStaysBelow) {
  const std::string text = Render(true, EraseThenBlocks);
  // The log's count moves up one line and rewrites it.
  EXPECT_NE(text.find(" \n\033[1A\r\033[KErasing 1\n\033[1A\r\033[KErasing 2\n"), std::string::npos)
      << text;
  // The live count is drawn in place, then left on its line when the bar comes.
  EXPECT_NE(text.find("Erasing 1\r\033[KErasing 2\n[bar 50%]"), std::string::npos) << text;
  // A line goes above the bar, which is drawn again below it, and cleared at the end.
  EXPECT_NE(text.find("[bar 50%]\r\033[KGPS -> Host: (8E 0 1 8E 0 0 )\n[bar 50%]\r\033[K[bar 100%]\r\033[K"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K");
}

TEST(TerminalOutput, ControlBytesFromOutsideAreShownNotObeyed) {
  const std::string text = Render(false, [](TerminalOutput& output) {
    output.Line("Received from GPS: \033]0;owned\007$PMGNVER\r", false);
    output.Line(std::string("Port /tmp/\xC2\x9B" "31m opened"), false);
    output.Line("Cannot open file /maps/k\xC3\xA4rnten.img", false);
    output.Line(std::string("raw \xFF\x00 end", 10), false);
  });
  EXPECT_EQ(text,
            "Received from GPS: \\x1B]0;owned\\x07$PMGNVER\\x0D\n"
            "Port /tmp/\\xC2\\x9B31m opened\n"
            "Cannot open file /maps/k\xC3\xA4rnten.img\n"
            "raw \\xFF\\x00 end\n");
}

TEST(TerminalOutput, BarText) {
  EXPECT_EQ(TerminalOutput::BarText(0, 4096, 0.0, 8), "[........]   0%  0.0 KiB / 4.0 KiB");
  EXPECT_EQ(TerminalOutput::BarText(1024, 4096, 1.0, 8),
            "[##......]  25%  1.0 KiB / 4.0 KiB  1.0 KiB/s  0:03 left");
  EXPECT_EQ(TerminalOutput::BarText(9999, 4096, 1.0, 8).substr(0, 16), "[########] 100% ");
}

}  // namespace
