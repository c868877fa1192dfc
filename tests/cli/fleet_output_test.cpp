#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>

#include "cli/exit_status.h"
#include "cli/report/fleet_summary.h"
#include "cli/output/json_line.h"
#include "cli/output/json_output.h"

namespace {

// A program reads these lines with any JSON parser: quotes, backslashes,
// control bytes and bytes that are not ASCII (a receiver's answer, a port
// name) must all come out as escapes in plain ASCII.
TEST(JsonLine, EscapesWhateverTheBytes) {
  struct Case {
    std::string value;
    std::string json;
  };
  const Case cases[] = {
      {"$PMGNVER,SIM,1.00*10", R"("$PMGNVER,SIM,1.00*10")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {R"(C:\ports\COM1)", R"("C:\\ports\\COM1")"},
      {"a\r\n\tb", R"("a\r\n\tb")"},
      {std::string("\x00\x1b\x7f", 3), R"("\u0000\u001b\u007f")"},
      {"\xc3\xa9\xff", R"("\u00c3\u00a9\u00ff")"},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonLine::Quoted(c.value), c.json);
  }
  EXPECT_EQ(JsonLine()
                .Add("event", "upload_ended")
                .Add("exit", 5)
                .Add("bytes_sent", uint64_t{2048})
                .Add("ok", false)
                .Text(),
            R"({"event":"upload_ended","exit":5,"bytes_sent":2048,"ok":false})");
}

#ifndef _WIN32
// A program reads the stream through a pipe while the uploads go on: each
// line must reach the pipe when it is written, not when a buffer fills.
TEST(JsonOutput, EachLineReachesThePipeAtOnce) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  std::FILE* out = fdopen(ends[1], "w");
  ASSERT_NE(out, nullptr);
  JsonOutput output(out);
  char buffer[256];
  for (const std::string line : {R"({"event":"transfer_started","size":5000})",
                                 R"({"event":"block_acknowledged","index":0})"}) {
    output.Line(line, false);
    const ssize_t count = read(ends[0], buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, count > 0 ? static_cast<size_t>(count) : 0), line + "\n");
  }
  output.Skipped(3);
  const ssize_t count = read(ends[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, count > 0 ? static_cast<size_t>(count) : 0),
            "{\"event\":\"lines_left_out\",\"count\":3}\n");
  std::fclose(out);
  close(ends[0]);
}
#endif

TEST(RunExitStatus, ZeroOnlyWhenEveryReceiverFoundTransmitted) {
  using O = UploadOutcome;
  struct Case {
    const char* name;
    std::vector<O> outcomes;
    bool search_all;
    bool interrupted;
    int exit;
  };
  const Case cases[] = {
      {"all transmitted", {O::Transmitted, O::Transmitted}, false, false, exit_status::kTransmitted},
      {"one error reply", {O::Transmitted, O::ErrorReply}, false, false, exit_status::kSomeFailed},
      {"a named port with nothing", {O::Transmitted, O::NoReceiver}, false, false, exit_status::kSomeFailed},
      {"every named port failed", {O::NoUploadMode, O::NoReceiver}, false, false, exit_status::kSomeFailed},
      {"no final reply is a failure", {O::Transmitted, O::NoFinalReply}, false, false, exit_status::kSomeFailed},
      {"all: silent ports are no failure", {O::NoReceiver, O::Transmitted, O::NoReceiver}, true, false,
       exit_status::kTransmitted},
      {"all: one found failed", {O::NoReceiver, O::Transmitted, O::FileError}, true, false,
       exit_status::kSomeFailed},
      {"all: nothing found", {O::NoReceiver, O::NoReceiver}, true, false, exit_status::kNoReceiver},
      {"interrupted", {O::Terminated, O::Transmitted}, false, true, exit_status::kTerminated},
      // An interrupt that came once every upload had ended stopped nothing.
      {"interrupted after every upload ended", {O::Transmitted, O::Transmitted}, false, true,
       exit_status::kTransmitted},
      {"the one upload stopped", {O::Terminated}, false, true, exit_status::kTerminated},
      {"interrupted after the one upload ended", {O::Transmitted}, false, true, exit_status::kTransmitted},
      // One upload keeps its own status.
      {"one upload", {O::ErrorReply}, false, false, exit_status::kErrorReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunExitStatus(c.outcomes, c.search_all, c.interrupted), c.exit);
  }
}

// The OUTCOME column says how each upload went, as the JSON `outcome` does:
// a receiver that never confirmed its final frame has "Transmitted:..." as
// its status, and must not read as a success.
TEST(SummaryTable, OneRowPerReceiverWithItsOutcome) {
  FleetReport::Result done{"/dev/ttyUSB0", "$PMGNVER,SIM*10", "Transmitted:6002 bytes",
                           UploadOutcome::Transmitted, 6000, 184.4};
  FleetReport::Result unconfirmed{"/dev/ttyUSB1", "$PMGNVER,SIM*10", "Transmitted:20002 bytes",
                                  UploadOutcome::NoFinalReply, 20000, 9};
  FleetReport::Result failed{"rfc2217://pi:3333", "$PMGNVER,X*11", "Error responce", UploadOutcome::ErrorReply,
                             1024, 3};
  FleetReport::Result silent{"/dev/ttyS0", "", "Cannot establish connection with GPS",
                             UploadOutcome::NoReceiver, 0, 6};
  EXPECT_EQ(SummaryTable({done, unconfirmed, failed, silent}, false),
            (std::vector<std::string>{
                "PORT               RECEIVER         OUTCOME         BYTES  TIME",
                "/dev/ttyUSB0       $PMGNVER,SIM*10  transmitted      6000  3:04",
                "/dev/ttyUSB1       $PMGNVER,SIM*10  no final reply  20000  0:09",
                "rfc2217://pi:3333  $PMGNVER,X*11    error reply      1024  0:03",
                "/dev/ttyS0         -                no receiver         0  0:06",
            }));
  // A search of every port lists only where a receiver answered.
  EXPECT_EQ(SummaryTable({silent, done}, true).size(), 2u);
}

}  // namespace
