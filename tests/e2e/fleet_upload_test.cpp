#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "e2e_test.h"
#include "process.h"
#include "trace_text.h"
#include "upload_image.h"

namespace {

using namespace std::chrono_literals;

// Several simulated receivers, each a simulator process of its own on its
// own pseudo-terminal, and one gpsupload-cli serving them all.
class FleetUpload : public E2eTest {
 protected:
  FleetUpload() : E2eTest("gpsupload-fleet") {}

  // Starts a receiver on link `name`; returns the port name to give the
  // command line.
  std::string StartSim(const std::string& name, std::vector<std::string> args) {
    const std::string tty = Path(name);
    args.insert(args.end(), {"--link", tty, "--out", Path(name + ".img"), "--timeout", "90"});
    StartSimulator(args, name);
    EXPECT_TRUE(LinkCame(tty, name));
    return tty;
  }
};

// The event names of one port's lines, in order (block acknowledgements
// folded into one).
std::map<std::string, std::vector<std::string>> EventsByPort(const std::vector<std::string>& lines) {
  std::map<std::string, std::vector<std::string>> events;
  for (const std::string& line : lines) {
    const auto port_at = line.find("\"port\":\"");
    if (port_at == std::string::npos) continue;
    const std::string port = line.substr(port_at + 8, line.find('"', port_at + 8) - port_at - 8);
    const auto event_at = line.find("\"event\":\"") + 9;
    const std::string event = line.substr(event_at, line.find('"', event_at) - event_at);
    auto& list = events[port];
    if (event == "block_acknowledged" && !list.empty() && list.back() == event) continue;
    list.push_back(event);
  }
  return events;
}

// The JSON stream is a promise to scripts: every line an object with its
// event, each upload's story in order and its upload_ended last, with the
// status and the exit status that upload alone would give; then the whole
// run's exit status. A port with nothing behind it fails without stopping
// the others.
TEST_F(FleetUpload, JsonLinesTellEachUploadAndItsEnd) {
  const std::string image = Pattern(5000, 7);
  const std::string file = WriteImage(image);
  const std::string fast = StartSim("fast", {});
  const std::string slow = StartSim("slow", {"--rate", "9600"});
  const std::string missing = Path("missing");

  Process cli(GPSUPLOAD_CLI, {"--json", "--port", fast, "--port", slow, "--port", missing, file},
              Path("cli.out"), Path("cli.err"));
  const auto status = cli.Wait(60s);
  ASSERT_TRUE(status.has_value()) << "gpsupload-cli hung";
  EXPECT_EQ(*status, 8) << ReadFile(Path("cli.err"));

  const auto lines = Lines(ReadFile(Path("cli.out")));
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("{\"event\":\"", 0), 0u) << line;
    EXPECT_EQ(line.back(), '}') << line;
  }
  const std::vector<std::string> transmitted{"receiver_found", "upload_mode_entered", "transfer_started",
                                             "block_acknowledged", "upload_ended"};
  auto events = EventsByPort(lines);
  EXPECT_EQ(events[fast], transmitted);
  EXPECT_EQ(events[slow], transmitted);
  EXPECT_EQ(events[missing], (std::vector<std::string>{"port_open_failed", "upload_ended"}));

  EXPECT_TRUE(Contains(lines, "{\"event\":\"receiver_found\",\"port\":\"" + slow +
                                  "\",\"rate\":9600,\"answer\":\"$PMGNVER,SIM,1.00,GPSUPLOAD SIMULATOR*10\"}"));
  EXPECT_TRUE(Contains(lines, "{\"event\":\"block_acknowledged\",\"port\":\"" + fast +
                                  "\",\"index\":4,\"bytes_sent\":5000,\"size\":5000}"));
  EXPECT_TRUE(Contains(lines, "{\"event\":\"upload_ended\",\"port\":\"" + fast +
                                  "\",\"status\":\"Transmitted:5002 bytes\",\"outcome\":\"transmitted\","
                                  "\"exit\":0,\"bytes_sent\":5000}"));
  EXPECT_TRUE(Contains(lines, "{\"event\":\"port_open_failed\",\"port\":\"" + missing +
                                  "\",\"failure\":\"not_found\",\"reason\":\"No such file or directory\","
                                  "\"hint\":\"no such device\"}"));
  EXPECT_TRUE(Contains(lines, "{\"event\":\"upload_ended\",\"port\":\"" + missing +
                                  "\",\"status\":\"Cannot establish connection with GPS\",\"outcome\":"
                                  "\"no_receiver\",\"exit\":3,\"bytes_sent\":0}"));
  EXPECT_EQ(lines.back(), "{\"event\":\"finished\",\"exit\":8}");

  for (const char* name : {"fast", "slow"}) {
    EXPECT_TRUE(ReadFile(Path(std::string(name) + ".img")) == WithTrailer(image)) << name;
  }
}

// --port all: every listed port is searched at once; the silent ones cost
// no failure, and every receiver found gets the image. Without a terminal,
// every line starts with its port, and the summary names the receivers.
TEST_F(FleetUpload, EveryPortSearchedAndEveryReceiverServed) {
  const std::string image = Pattern(3000, 11);
  const std::string file = WriteImage(image);
  const std::string silent = StartSim("silent", {"--silent"});
  const std::string first = StartSim("first", {});
  const std::string second = StartSim("second", {"--rate", "9600"});

  Process cli(GPSUPLOAD_CLI,
              {"--port", "all", "--ports", silent + "," + first + "," + second, "--log", Path("log.txt"), file},
              Path("cli.out"), Path("cli.err"));
  const auto status = cli.Wait(90s);
  ASSERT_TRUE(status.has_value()) << "gpsupload-cli hung";
  EXPECT_EQ(*status, 0) << ReadFile(Path("cli.out")) << ReadFile(Path("cli.err"));

  const auto lines = Lines(ReadFile(Path("cli.out")));
  EXPECT_TRUE(Contains(lines, first + ": status: Transmitted:3002 bytes"));
  EXPECT_TRUE(Contains(lines, second + ": status: Transmitted:3002 bytes"));
  EXPECT_TRUE(Contains(lines, silent + ": status: Cannot establish connection with GPS"));
  // The table lists the two receivers, not the silent port.
  const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("PORT ", 0) == 0; });
  ASSERT_NE(header, lines.end());
  EXPECT_EQ(lines.end() - header, 3);
  // The log keeps each port's whole story, every line with its port.
  const auto log = Lines(ReadFile(Path("log.txt")));
  EXPECT_TRUE(Contains(log, second + ": OK, Communicated with GPS at 9600"));
  EXPECT_TRUE(Contains(log, silent + ": Test 4800:  No responce"));
  for (const std::string& line : log) {
    const bool has_port = line.rfind(silent + ": ", 0) == 0 || line.rfind(first + ": ", 0) == 0 ||
                          line.rfind(second + ": ", 0) == 0;
    EXPECT_TRUE(has_port) << line;
  }
  EXPECT_TRUE(ReadFile(Path("first.img")) == WithTrailer(image));
  EXPECT_TRUE(ReadFile(Path("second.img")) == WithTrailer(image));
}

// Ctrl-C during the transfers: every receiver gets its end frame, each in
// its own trace as the last thing written.
TEST_F(FleetUpload, CtrlCEndsEveryUploadWithItsEndFrame) {
  const std::string file = WriteImage(Pattern(200 * 1024, 3));
  const std::string a = StartSim("a", {"--pace"});
  const std::string b = StartSim("b", {"--pace"});

  Process cli(GPSUPLOAD_CLI, {"--json", "--rate", "4800", "--port", a, "--port", b, "--trace", Path("trace.txt"), file},
              Path("cli.out"), Path("cli.err"));
  bool both_sending = false;
  for (int i = 0; i < 2000 && !both_sending; ++i) {
    const auto events = EventsByPort(Lines(ReadFile(Path("cli.out"))));
    both_sending = events.count(a) > 0 && events.count(b) > 0 && events.at(a).back() == "block_acknowledged" &&
                   events.at(b).back() == "block_acknowledged";
    if (!both_sending) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(both_sending) << ReadFile(Path("cli.out"));
  cli.Signal(SIGINT);
  const auto status = cli.Wait(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 130);

  const auto lines = Lines(ReadFile(Path("cli.out")));
  for (const std::string& port : {a, b}) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
                  return l.find("\"upload_ended\",\"port\":\"" + port + "\",\"status\":\"Transfer teminated by user\","
                                "\"outcome\":\"terminated\",\"exit\":130") != std::string::npos;
                }))
        << port;
    const std::string name = port.substr(port.find_last_of('/') + 1);
    EXPECT_TRUE(TraceEndsWithEndFrame(ReadFile(Path("trace.txt." + name)))) << name;
  }
  EXPECT_EQ(lines.back(), "{\"event\":\"finished\",\"exit\":130}");
}

// A trace or log that cannot be written (a full disk) is told in every form
// of run, naming the file: a run whose uploads went well ends 9 (the JSON
// stream's last line says so too); beside a failed upload (8) it stays
// visible.
TEST_F(FleetUpload, AnOutputThatCannotBeWrittenIsToldInEveryFormOfRun) {
  const std::string file = WriteImage(Pattern(3000, 5));
  struct Case {
    std::string name;
    std::vector<std::string> options;  // before the ports
    bool with_missing_port;
    int exit_status;
    std::string told;
    std::string json_end;  // the last line, for --json
  };
  const Case cases[] = {
      {"several_log", {"--log", "/dev/full"}, false, 9, "gpsupload-cli: the log could not be written to /dev/full", ""},
      {"json_log", {"--json", "--log", "/dev/full"}, false, 9, "gpsupload-cli: the log could not be written to /dev/full", "{\"event\":\"finished\",\"exit\":9}"},
      {"json_trace", {"--json", "--trace", "/dev/full"}, false, 9, "gpsupload-cli: the trace could not be written to /dev/full", "{\"event\":\"finished\",\"exit\":9}"},
      {"several_failed", {"--log", "/dev/full"}, true, 8, "gpsupload-cli: the log could not be written to /dev/full", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    const bool json_one_port = c.options.front() == "--json";
    args.insert(args.end(), {"--port", StartSim(c.name + "_a", {})});
    if (!json_one_port) args.insert(args.end(), {"--port", StartSim(c.name + "_b", {})});
    if (c.with_missing_port) args.insert(args.end(), {"--port", Path("missing")});
    args.push_back(file);
    Process cli(GPSUPLOAD_CLI, args, Path(c.name + ".cli.out"), Path(c.name + ".cli.err"));
    const auto status = cli.Wait(60s);
    ASSERT_TRUE(status.has_value()) << "gpsupload-cli hung";
    EXPECT_EQ(*status, c.exit_status) << ReadFile(Path(c.name + ".cli.err"));
    // The system's reason follows when it is still known at the close.
    const auto told = Lines(ReadFile(Path(c.name + ".cli.err")));
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const std::string& l) { return l.rfind(c.told, 0) == 0; }))
        << ReadFile(Path(c.name + ".cli.err"));
    if (!c.json_end.empty()) {
      EXPECT_EQ(Lines(ReadFile(Path(c.name + ".cli.out"))).back(), c.json_end);
    }
  }
}

// Two ports whose names end alike each get a trace of their own, each
// ending with its own receiver's end frame; the summary's table shows each
// upload's outcome.
TEST_F(FleetUpload, PortsWhoseNamesEndAlikeGetATraceEach) {
  const std::string file = WriteImage(Pattern(3000, 9));
  std::filesystem::create_directories(Path("a"));
  std::filesystem::create_directories(Path("b"));
  const std::string a = StartSim("a/gps", {});
  const std::string b = StartSim("b/gps", {"--no-final-reply"});
  Process cli(GPSUPLOAD_CLI, {"--rate", "4800", "--port", a, "--port", b, "--trace", Path("trace.txt"), file},
              Path("cli.out"), Path("cli.err"));
  const auto status = cli.Wait(60s);
  ASSERT_TRUE(status.has_value()) << "gpsupload-cli hung";
  EXPECT_EQ(*status, 8) << ReadFile(Path("cli.err"));
  for (const std::string& port : {a, b}) {
    // The whole name, folders and all, tells the two apart.
    std::string name = port;
    std::replace(name.begin(), name.end(), '/', '_');
    name = name.substr(name.find_first_not_of('_'));
    const std::string trace = ReadFile(Path("trace.txt." + name));
    EXPECT_NE(trace.find("= open " + port + "\n"), std::string::npos) << name;
    EXPECT_EQ(trace.find("= open " + (port == a ? b : a) + "\n"), std::string::npos) << name;
    EXPECT_TRUE(TraceEndsWithEndFrame(trace)) << name;
  }
  const auto lines = Lines(ReadFile(Path("cli.out")));
  const auto row = [&](const std::string& port) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind(port + " ", 0) == 0;
    });
  };
  ASSERT_NE(row(b), lines.end()) << ReadFile(Path("cli.out"));
  EXPECT_NE(row(b)->find("  no final reply  "), std::string::npos) << *row(b);
  EXPECT_EQ(row(b)->find("Transmitted"), std::string::npos) << *row(b);
  ASSERT_NE(row(a), lines.end());
  EXPECT_NE(row(a)->find("  transmitted  "), std::string::npos) << *row(a);
}

// --trace - with several ports: the traces share standard error, each line
// starting with its port, so each can be told apart (and cut out to replay).
TEST_F(FleetUpload, TracesOnStandardErrorHaveEachLineMarkedWithItsPort) {
  const std::string file = WriteImage(Pattern(2000, 4));
  const std::string a = StartSim("a", {});
  const std::string b = StartSim("b", {});
  Process cli(GPSUPLOAD_CLI, {"--rate", "4800", "--port", a, "--port", b, "--trace", "-", file}, Path("cli.out"),
              Path("cli.err"));
  const auto status = cli.Wait(60s);
  ASSERT_TRUE(status.has_value()) << "gpsupload-cli hung";
  EXPECT_EQ(*status, 0) << ReadFile(Path("cli.err"));
  const auto lines = Lines(ReadFile(Path("cli.err")));
  std::map<std::string, std::string> traces;
  for (const std::string& line : lines) {
    const bool of_a = line.rfind(a + ": ", 0) == 0;
    const bool of_b = line.rfind(b + ": ", 0) == 0;
    ASSERT_TRUE(of_a || of_b) << line;
    traces[of_a ? a : b] += line.substr((of_a ? a : b).size() + 2) + "\n";
  }
  for (const std::string& port : {a, b}) {
    EXPECT_NE(traces[port].find("= open " + port + "\n"), std::string::npos) << port;
    EXPECT_TRUE(TraceEndsWithEndFrame(traces[port])) << port;
  }
}

}  // namespace
