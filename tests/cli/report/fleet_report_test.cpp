#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "cli/output/console_sink.h"
#include "cli/report/fleet_board.h"
#include "cli/report/fleet_report.h"
#include "cli/output/output_thread.h"
#include "upload/recording_feedback.h"

namespace {

// Keeps what reaches a console: its lines, and the live text last shown.
class RecordingSink : public ConsoleSink {
 public:
  void Line(const std::string& text, bool) override { lines.push_back(text); }
  void ShowLive(Live, const std::string& text) override { live = text; }
  void Skipped(uint64_t) override {}
  void Finish() override {}

  std::vector<std::string> lines;
  std::string live;
};

// One upload's report wired to its feedback as the command line wires it,
// with a clock the test moves.
struct ReportFixture {
  explicit ReportFixture(FleetReport::Form form, FleetBoard* board = nullptr,
                         UploadReport::Verbosity verbosity = UploadReport::Verbosity::Normal)
      : report(console_thread, &log_thread, board, 0,
               {form, verbosity, true, "detailed map", "/dev/ttyUSB1"}, [this] { return now; }) {
    feedback.SetListener([this](RecordingFeedback::Event change, const std::string& text, int value) {
      report.OnLogChange(change, text, value);
    });
    feedback.SetEventListener([this](const UploadEvent& event) { report.OnEvent(event); });
  }
  void Finish() {
    console_thread.Finish();
    log_thread.Finish();
  }

  std::chrono::steady_clock::time_point now{};
  RecordingSink console;
  RecordingSink log;
  OutputThread console_thread{console};
  OutputThread log_thread{log};
  RecordingFeedback feedback;
  FleetReport report;
};

// A short upload told the engine's way: found, upload mode, three blocks,
// the final status.
void RunUpload(ReportFixture& f) {
  f.feedback.LogLine("Received from GPS: $PMGNVER,SIM,1.00*10");
  f.feedback.Notify(ReceiverFound{"/dev/ttyUSB1", 4800, "$PMGNVER,SIM,1.00*10"});
  f.feedback.Notify(UploadModeEntered{"/dev/ttyUSB1", umStandard});
  f.feedback.Notify(TransferStarted{2500, umStandard});
  f.now += std::chrono::seconds(1);
  f.feedback.Notify(BlockAcknowledged{0, 1024});
  f.feedback.Notify(BlockAcknowledged{1, 2048});
  f.feedback.Notify(BlockAcknowledged{2, 2500});
  f.feedback.ShowStatus("Transmitted:2502 bytes");
  f.feedback.Notify(UploadEnded{UploadOutcome::Transmitted});
  f.Finish();
}

// Without a terminal every line starts with its port, progress comes once
// per tenth reached, and the upload's last line is its status.
TEST(FleetReportLines, EveryLineStartsWithItsPortAndTheStatusComesLast) {
  ReportFixture f(FleetReport::Form::Lines);
  RunUpload(f);
  EXPECT_EQ(f.console.lines, (std::vector<std::string>{
                                 "/dev/ttyUSB1: Receiver found on /dev/ttyUSB1 at 4800 baud",
                                 "/dev/ttyUSB1: Upload mode entered on /dev/ttyUSB1: sending the detailed map",
                                 "/dev/ttyUSB1: 40% (1024 of 2500 bytes)",
                                 "/dev/ttyUSB1: 80% (2048 of 2500 bytes)",
                                 "/dev/ttyUSB1: 100% (2500 of 2500 bytes)",
                                 "/dev/ttyUSB1: status: Transmitted:2502 bytes",
                             }));
  const FleetReport::Result result = f.report.Outcome();
  EXPECT_EQ(result.answer, "$PMGNVER,SIM,1.00*10");
  EXPECT_EQ(result.outcome, UploadOutcome::Transmitted);
  EXPECT_EQ(result.bytes_sent, 2500u);
}

// A port that did not open: its line and the hint under it, worded and
// indented as for one upload, each line with its port in front.
TEST(FleetReportLines, APortThatDoesNotOpenGetsTheOneUploadsHintLine) {
  ReportFixture f(FleetReport::Form::Lines);
  f.feedback.Notify(PortOpenFailed{"/dev/ttyUSB1", OpenFailure::NotFound, "No such file or directory"});
  f.Finish();
  EXPECT_EQ(f.console.lines, (std::vector<std::string>{"/dev/ttyUSB1: Cannot open port /dev/ttyUSB1",
                                                       "/dev/ttyUSB1:   hint: no such device"}));
}

// Lines of several uploads interleave in one log file, so the erase count
// cannot be rewritten in place: its last value is written once, in its
// place among the other lines, each with its port.
TEST(FleetReportLines, TheLogFileGetsTheSettledEraseCountOnce) {
  ReportFixture f(FleetReport::Form::Lines);
  f.feedback.LogLine("Upload mode");
  f.feedback.LogLine(" ");
  for (const char* step : {"Erasing 1", "Erasing 2", "Erasing 3"}) f.feedback.ReplaceLogLine(step);
  f.feedback.LogLine("Data block 0 ok");
  f.feedback.LogLine("Transfer teminated by user");
  f.feedback.Notify(UploadEnded{UploadOutcome::Terminated});
  f.Finish();
  EXPECT_EQ(f.log.lines, (std::vector<std::string>{
                     "/dev/ttyUSB1: Upload mode",
                     "/dev/ttyUSB1: Erasing 3",
                     "/dev/ttyUSB1: Data block 0 ok",
                     "/dev/ttyUSB1: Transfer teminated by user",
                 }));
}

// The JSON lines a script reads: a lost port has a line of its own, and the
// upload's last line carries its status and exit status.
TEST(FleetReportJson, APortLostMidUploadIsItsOwnLineBeforeTheEnd) {
  ReportFixture f(FleetReport::Form::Json);
  f.feedback.Notify(UploadModeEntered{"/dev/ttyUSB1", umStandard});
  f.feedback.Notify(TransferStarted{5000, umStandard});
  f.feedback.Notify(BlockAcknowledged{0, 1024});
  f.feedback.Notify(BlockReplied{0});
  f.feedback.Notify(PortLost{"/dev/ttyUSB1"});
  f.feedback.ShowStatus("No responce from GPS");
  f.feedback.Notify(UploadEnded{UploadOutcome::ErrorReply});
  f.Finish();
  EXPECT_EQ(f.console.lines,
            (std::vector<std::string>{
                R"({"event":"upload_mode_entered","port":"/dev/ttyUSB1","mode":"standard"})",
                R"({"event":"transfer_started","port":"/dev/ttyUSB1","size":5000,"mode":"standard"})",
                R"({"event":"block_acknowledged","port":"/dev/ttyUSB1","index":0,"bytes_sent":1024,"size":5000})",
                R"({"event":"port_lost","port":"/dev/ttyUSB1"})",
                R"({"event":"upload_ended","port":"/dev/ttyUSB1","status":"No responce from GPS","outcome":"error_reply","exit":5,"bytes_sent":1024})",
            }));
}

// On a terminal the row of each port shows where its upload stands; the
// board keeps every row to the terminal's narrowest width and the port
// column to one width.
TEST(FleetBoard, RowsShowEachPortsStateInOneColumnWidth) {
  FleetBoard board({"/dev/ttyUSB0", "/dev/ttyS0", "rfc2217://a-very-long-host-name.example:3333"});
  board.Set(0, "found at 4800 baud");
  board.Set(1, std::string(100, '#'));
  EXPECT_EQ(board.Render(),
            "/dev/ttyUSB0                  found at 4800 baud\n"
            "/dev/ttyS0                    " + std::string(79 - 30, '#') + "\n"
            "...ng-host-name.example:3333  waiting");
}

// Port names of any length and bytes: the port column is as wide as the
// names as shown (a control byte as \xNN), never under the three dots of a
// shortened one, and no row runs past the narrowest terminal.
TEST(FleetBoard, AnyPortNamesRenderInOneColumn) {
  struct Case {
    std::vector<std::string> ports;
    std::string board;
  };
  const Case cases[] = {
      {{"\x01", "b"}, "\\x01  waiting\nb     waiting"},
      {{"a", "b"}, "a    waiting\nb    waiting"},
      {{"", "b"}, "     waiting\nb    waiting"},
      {{std::string(40, '\x02')}, "...2\\x02\\x02\\x02\\x02\\x02\\x02  waiting"},
      {{"/dev/\xc3\xa9" + std::string(24, 'x')}, "...\xc3\xa9" + std::string(24, 'x') + "  waiting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    EXPECT_EQ(FleetBoard(c.ports).Render(), c.board);
  }
}

// The row of an upload that ended shows its outcome, not its last status:
// "Transmitted:..." stays the status of a final frame never confirmed.
TEST(FleetBoard, AnEndedUploadsRowShowsItsOutcome) {
  FleetBoard board({"/dev/ttyUSB1"});
  ReportFixture f(FleetReport::Form::Board, &board);
  f.feedback.Notify(TransferStarted{2500, umStandard});
  f.feedback.ShowStatus("Transmitted:2502 bytes");
  f.feedback.Notify(UploadEnded{UploadOutcome::NoFinalReply});
  f.Finish();
  EXPECT_EQ(board.Render(), "/dev/ttyUSB1  no final reply");
  EXPECT_EQ(f.console.lines.back(), "/dev/ttyUSB1: status: Transmitted:2502 bytes");
}

// Keeps every board a console is given, in order.
class BoardHistory : public ConsoleSink {
 public:
  void Line(const std::string&, bool) override {}
  void ShowLive(Live, const std::string& text) override { boards.push_back(text); }
  void Skipped(uint64_t) override {}
  void Finish() override {}

  std::vector<std::string> boards;
};

// Each upload moves its own row from its own thread; whatever the threads'
// interleaving, no board shown puts a row back to a state older than one
// shown before (here the erase count, which only grows).
TEST(FleetBoard, NoRowEverShowsAnOlderStateAfterANewerOne) {
  constexpr uint64_t kSteps = 3000;
  FleetBoard board({"a", "b"});
  BoardHistory history;
  {
    OutputThread console(history);
    std::vector<std::unique_ptr<FleetReport>> reports;
    for (size_t row = 0; row < 2; ++row) {
      reports.push_back(std::make_unique<FleetReport>(console, nullptr, &board, row,
                                                      FleetReport::Options{FleetReport::Form::Board, UploadReport::Verbosity::Normal, true,
                                                                           "detailed map", row == 0 ? "a" : "b"}));
    }
    std::vector<std::thread> uploads;
    for (auto& report : reports) {
      uploads.emplace_back([&report] {
        for (uint64_t step = 1; step <= kSteps; ++step) report->OnEvent(EraseStep{step});
      });
    }
    for (std::thread& upload : uploads) upload.join();
    console.Finish();
  }
  ASSERT_FALSE(history.boards.empty());
  uint64_t shown[2] = {0, 0};
  for (const std::string& text : history.boards) {
    std::istringstream rows(text);
    std::string port, word;
    uint64_t step = 0;
    for (size_t row = 0; row < 2; ++row) {
      ASSERT_TRUE(rows >> port >> word);
      if (word == "waiting") continue;
      ASSERT_TRUE(rows >> step) << text;
      ASSERT_GE(step, shown[row]) << "row " << row << " went back in:\n" << text;
      shown[row] = step;
    }
  }
  // The port column is never narrower than a shortened name's "...".
  EXPECT_EQ(history.boards.back(), "a    Erasing 3000\nb    Erasing 3000");
}

// A line goes out above the board: the board drawn before is cleared (back
// to its first row, erased to the end of the screen), the line written, the
// board drawn again below it.
TEST(BoardOutput, ALineGoesAboveTheBoardWhichIsRedrawnBelow) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::chrono::steady_clock::time_point now{};
  BoardOutput output(out, [&] { return now; });
  now += std::chrono::seconds(1);
  output.ShowLive(ConsoleSink::Live::Bar, "a  waiting\nb  waiting");
  output.Line("a: Receiver found", false);
  output.Finish();
  std::rewind(out);
  std::string written;
  for (int c; (c = std::fgetc(out)) != EOF;) written.push_back(static_cast<char>(c));
  std::fclose(out);
  EXPECT_EQ(written,
            "a  waiting\nb  waiting"
            "\r\033[A\033[J"
            "a: Receiver found\n"
            "a  waiting\nb  waiting"
            "\r\033[A\033[J"
            "a  waiting\nb  waiting\n");
}

}  // namespace
