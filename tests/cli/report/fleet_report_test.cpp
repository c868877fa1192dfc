#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/output/console_sink.h"
#include "cli/output/json_output.h"
#include "cli/output/terminal_output.h"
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

// What a program reading the JSON lines of many uploads learns from them.
struct JsonRead {
  std::map<std::string, std::vector<std::string>> events;  // per port, in order, progress left out
  std::map<std::string, std::vector<uint64_t>> blocks;     // per port, the indices acknowledged
  size_t left_out_lines = 0;
};

std::string Field(const std::string& line, const std::string& key) {
  const std::string start = "\"" + key + "\":";
  size_t at = line.find(start);
  if (at == std::string::npos) return "";
  at += start.size();
  if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  return line.substr(at, line.find_first_of(",}", at) - at);
}

JsonRead ReadJson(const std::string& text) {
  JsonRead read;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    const std::string event = Field(line, "event");
    if (event == "lines_left_out") {
      ++read.left_out_lines;
    } else if (event == "block_acknowledged") {
      read.blocks[Field(line, "port")].push_back(std::stoull(Field(line, "index")));
    } else {
      read.events[Field(line, "port")].push_back(event);
    }
  }
  return read;
}

// Many uploads told to one output as the command line tells them: each
// receiver found while the others are already under way, its blocks, its
// end.
struct ReportedFleet {
  ReportedFleet(FleetReport::Form form, std::FILE* out, size_t ports, size_t progress_backlog = 64)
      : sink(form == FleetReport::Form::Json ? std::unique_ptr<ConsoleSink>(std::make_unique<JsonOutput>(out))
                                             : std::make_unique<TerminalOutput>(out, false)),
        console(*sink, 1000, progress_backlog) {
    for (size_t row = 0; row < ports; ++row) {
      FleetReport::Options options{form, UploadReport::Verbosity::Normal, true, "detailed map", Port(row)};
      reports.push_back(std::make_unique<FleetReport>(console, nullptr, nullptr, row, options));
    }
  }
  static std::string Port(size_t row) { return "rfc2217://127.0.0.1:" + std::to_string(20000 + row); }

  void Upload(uint64_t blocks) {
    const uint64_t size = blocks * 1024;
    for (size_t row = 0; row < reports.size(); ++row) {
      reports[row]->OnEvent(ReceiverFound{Port(row), 9600, "$PMGNVER,SIM,1.00*10"});
      reports[row]->OnEvent(UploadModeEntered{Port(row), umStandard});
      reports[row]->OnEvent(TransferStarted{size, umStandard});
      // The first uploads are well on their way when the last are found.
      if (row % 64 == 63) {
        for (size_t r = 0; r <= row; ++r) reports[r]->OnEvent(BlockAcknowledged{0, 0});
      }
    }
    for (uint32_t index = 0; index < blocks; ++index) {
      for (auto& report : reports) report->OnEvent(BlockAcknowledged{index, (index + 1) * uint64_t{1024}});
    }
    for (auto& report : reports) {
      report->OnLogChange(RecordingFeedback::Event::Status, "Transmitted:" + std::to_string(size + 2) + " bytes", 0);
      report->OnEvent(UploadEnded{UploadOutcome::Transmitted});
    }
  }

  // Every state of every upload, in its order, whatever was thinned.
  void ExpectEveryStateInOrder(const JsonRead& read, uint64_t blocks) const {
    ASSERT_EQ(read.events.size(), reports.size());
    for (size_t row = 0; row < reports.size(); ++row) {
      SCOPED_TRACE(Port(row));
      EXPECT_EQ(read.events.at(Port(row)), (std::vector<std::string>{"receiver_found", "upload_mode_entered",
                                                                      "transfer_started", "upload_ended"}));
      const std::vector<uint64_t>& acknowledged = read.blocks.at(Port(row));
      ASSERT_FALSE(acknowledged.empty());
      for (size_t i = 1; i < acknowledged.size(); ++i) EXPECT_LE(acknowledged[i - 1], acknowledged[i]);
      EXPECT_EQ(acknowledged.back(), blocks - 1);
    }
  }

  std::unique_ptr<ConsoleSink> sink;
  OutputThread console;
  std::vector<std::unique_ptr<FleetReport>> reports;
};

#ifndef _WIN32
// What a pipe brings once its reader starts, until the writer closes it.
class PipeReader {
 public:
  explicit PipeReader(int fd) : fd_(fd) {}
  void Start() {
    thread_ = std::thread([this] {
      char buffer[65536];
      for (ssize_t count; (count = read(fd_, buffer, sizeof buffer)) > 0;) {
        text_.append(buffer, static_cast<size_t>(count));
      }
    });
  }
  const std::string& Text() {
    if (thread_.joinable()) thread_.join();
    return text_;
  }

 private:
  int fd_;
  std::string text_;
  std::thread thread_;
};

// The same without --json, the lines a person or a log reads: past the
// output's bound, no receiver found, no upload mode and no final status
// of any upload is left out; only the tenths of progress are thinned.
TEST(FleetReportLines, AStalledReaderLosesNoStateOfAnyOfAThousandUploads) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* out = fdopen(ends[1], "w");
  ASSERT_NE(out, nullptr);
  constexpr size_t kPorts = 1024;
  PipeReader reader(ends[0]);
  {
    ReportedFleet fleet(FleetReport::Form::Lines, out, kPorts, 2);
    fleet.Upload(10);
    reader.Start();
    fleet.console.Finish();
    std::fclose(out);
  }
  std::map<std::string, std::vector<std::string>> said;  // per port, its lines but the tenths
  std::map<std::string, std::string> last_tenth;
  const std::string& text = reader.Text();
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    const size_t mark = line.find(": ");
    if (line.empty() || line.front() == '(' || mark == std::string::npos) continue;  // a count left out
    const std::string port = line.substr(0, mark);
    const std::string what = line.substr(mark + 2);
    if (what.find("% (") != std::string::npos) {
      last_tenth[port] = what;
    } else {
      said[port].push_back(what);
    }
  }
  ASSERT_EQ(said.size(), kPorts);
  for (size_t row = 0; row < kPorts; ++row) {
    const std::string port = ReportedFleet::Port(row);
    EXPECT_EQ(said[port], (std::vector<std::string>{"Receiver found on " + port + " at 9600 baud",
                                                    "Upload mode entered on " + port + ": sending the detailed map",
                                                    "status: Transmitted:10242 bytes"}));
    EXPECT_EQ(last_tenth[port], "100% (10240 of 10240 bytes)") << port;
  }
  close(ends[0]);
}

// A thousand uploads into a pipe nobody reads until they are all done: the
// output waits in memory that grows with the ports, not the images, and
// once the pipe is read every state of every upload is there, in order.
TEST(FleetReportJson, AStalledReaderLosesNoStateOfAnyOfAThousandUploads) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* out = fdopen(ends[1], "w");
  ASSERT_NE(out, nullptr);
  constexpr size_t kPorts = 1024;
  constexpr uint64_t kBlocks = 24;
  constexpr size_t kBacklog = 8;
  {
    ReportedFleet fleet(FleetReport::Form::Json, out, kPorts, kBacklog);
    fleet.Upload(kBlocks);
    // Per upload its handful of states, its progress backlog and the newest
    // block: nothing that grows with the blocks.
    EXPECT_LE(fleet.console.Waiting(), kPorts * (4 + kBacklog));
    PipeReader reader(ends[0]);
    reader.Start();
    fleet.console.Finish();
    std::fclose(out);
    const JsonRead read = ReadJson(reader.Text());
    fleet.ExpectEveryStateInOrder(read, kBlocks);
    // The progress that did not keep up was thinned, and the reader told so.
    EXPECT_GT(read.left_out_lines, 0u);
  }
  close(ends[0]);
}
#endif

// A file keeps up: even a thousand receivers found at once lose no line.
TEST(FleetReportJson, AFileLosesNothingEvenWhenAThousandReceiversAnswerAtOnce) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  constexpr size_t kPorts = 1024;
  constexpr uint64_t kBlocks = 16;
  {
    ReportedFleet fleet(FleetReport::Form::Json, out, kPorts);
    fleet.Upload(kBlocks);
    fleet.console.Finish();
    std::string text;
    std::rewind(out);
    char buffer[65536];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, count);
    const JsonRead read = ReadJson(text);
    fleet.ExpectEveryStateInOrder(read, kBlocks);
    EXPECT_EQ(read.left_out_lines, 0u);
    // Every block of every upload, and the early ones of those already
    // under way as the later ones were found.
    for (size_t row = 0; row < kPorts; ++row) {
      EXPECT_EQ(read.blocks.at(ReportedFleet::Port(row)).size(), kBlocks + kPorts / 64 - row / 64)
          << ReportedFleet::Port(row);
    }
  }
  std::fclose(out);
}

}  // namespace
