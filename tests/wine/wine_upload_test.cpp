#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "process.h"
#include "support/ser2net_server.h"
#include "upload_image.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::string;

// Lines of a Windows program's text output, without their CR.
std::vector<std::string> WindowsLines(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return lines;
}

class WineUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("GPSUPLOAD_WINDOWS_BUILD");
    if (build == nullptr || *build == '\0') {
      GTEST_SKIP() << "GPSUPLOAD_WINDOWS_BUILD does not name a Windows build folder";
    }
    wine_run_ = std::string(build) + "/wine-run";
    cli_ = std::string(build) + "/src/cli/gpsupload-cli.exe";
    const fs::path dosdevices = fs::path(build) / "wine-prefix" / "dosdevices";
    ASSERT_TRUE(fs::exists(cli_)) << cli_;
    ASSERT_TRUE(fs::is_directory(dosdevices)) << dosdevices << ": the Wine prefix is not made yet";

    char dir_template[] = "/tmp/gpsupload-wine-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    tty_ = dir_ + "/tty";
    // A COM port of this test's own, in the prefix every Windows program of
    // the build shares: tests that run at once take different numbers.
    for (int number = 20 + getpid() % 200; com_link_.empty() && number < 256; ++number) {
      const fs::path link = dosdevices / ("com" + std::to_string(number));
      if (symlink(tty_.c_str(), link.c_str()) == 0) {
        com_link_ = link;
        port_ = "COM" + std::to_string(number);
      } else {
        ASSERT_EQ(errno, EEXIST) << link;
      }
    }
    ASSERT_FALSE(port_.empty());
  }
  void TearDown() override {
    server_.reset();
    if (sim_) {
      sim_->Signal(SIGTERM);
      EXPECT_TRUE(sim_->Wait(5s).has_value()) << "the simulator did not end";
    }
    if (!com_link_.empty()) fs::remove(com_link_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The same file as the Windows program names it.
  std::string WindowsPath(const std::string& name) const { return "Z:" + Path(name); }

  std::string WriteImage(const Bytes& bytes) {
    std::ofstream(Path("map.img"), std::ios::binary) << bytes;
    return WindowsPath("map.img");
  }

  void StartSim(std::vector<std::string> args) {
    args.insert(args.end(), {"--link", tty_, "--out", Path("received.img"), "--timeout", "90"});
    sim_ = std::make_unique<Process>(GPSUPLOAD_SIM, args, Path("sim.out"), Path("sim.err"));
    for (int i = 0; i < 500 && !fs::exists(tty_); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(tty_)) << ReadFile(Path("sim.err"));
  }

  // ser2net serving the simulator's terminal on 127.0.0.1 with line control,
  // the line at `line` until a client changes it: a receiver on another
  // machine. The Windows program's sockets under Wine are the host's.
  void StartServer(const std::string& line) {
    const std::string ser2net = test_support::FindSer2net();
    if (ser2net.empty()) GTEST_SKIP() << "ser2net is not installed (make deps installs it)";
    std::string error;
    server_ = test_support::Ser2netServer::Start({ser2net, tty_, true, line, dir_}, error);
    ASSERT_TRUE(server_) << error << ReadFile(Path("ser2net.err"));
  }
  std::string NetworkPort() const { return server_->PortName("rfc2217"); }

  // gpsupload-cli.exe under Wine, tracing the line; its output goes to
  // `out`.
  std::unique_ptr<Process> StartCli(std::vector<std::string> args, const std::string& out = "cli.out") {
    args.insert(args.begin(), {cli_, "--trace", WindowsPath("trace-" + out)});
    return std::make_unique<Process>(wine_run_, args, Path(out), Path("err-" + out));
  }
  int RunCli(std::vector<std::string> args, const std::string& out = "cli.out") {
    const auto status = StartCli(std::move(args), out)->Wait(90s);
    EXPECT_TRUE(status.has_value()) << "gpsupload-cli.exe hung";
    return status.value_or(-1);
  }
  std::vector<std::string> CliLines(const std::string& out = "cli.out") const {
    return WindowsLines(ReadFile(Path(out)));
  }
  std::string CliText(const std::string& out = "cli.out") const {
    return ReadFile(Path(out)) + ReadFile(Path("err-" + out));
  }

  std::optional<int> SimEnds() {
    auto status = sim_->Wait(10s);
    sim_.reset();
    return status;
  }

  // The last write of the trace is the end-of-transfer frame, whole.
  bool EndFrameWasLast(const std::string& out = "cli.out") const {
    std::string last;
    for (const auto& line : WindowsLines(ReadFile(Path("trace-" + out)))) {
      const auto mark = line.find(" > ");
      if (mark != std::string::npos) last = line.substr(mark + 3);
    }
    return last == "5B 00 00 00 00 5D";
  }

  // Waits until the command line has written `text`.
  bool WaitForOutput(const std::string& text, const std::string& out = "cli.out") const {
    for (int i = 0; i < 3000; ++i) {
      if (ReadFile(Path(out)).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Waits until the upload's first blocks are answered.
  bool WaitForTheTransfer(const std::string& out = "cli.out") const {
    return WaitForOutput("GPS -> Host: (8E 0 1 8E 0 2 )", out);
  }

  std::string wine_run_;
  std::string cli_;
  std::string dir_;
  std::string tty_;
  fs::path com_link_;
  std::string port_;
  std::unique_ptr<Process> sim_;
  std::unique_ptr<test_support::Ser2netServer> server_;
};

TEST_F(WineUpload, FindsTheReceiverAtItsRateAndTheImageArrivesByteForByte) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--rate", "9600"}));
  const Bytes image = Pattern(20 * 1024 + 7, 41);
  EXPECT_EQ(RunCli({"--verbose", "--port", port_, WriteImage(image)}), 0) << CliText();
  const auto lines = CliLines();
  ASSERT_GE(lines.size(), 5u) << CliText();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"Port " + port_ + " opened", "Test 1200:  No responce",
                                      "Test 4800:  No responce"}));
  EXPECT_EQ(lines[4], "OK, Communicated with GPS at 9600");
  EXPECT_TRUE(Contains(lines, "Transmitted:20490 bytes"));
  EXPECT_TRUE(EndFrameWasLast());
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image)) << "received image differs";
}

// Both Windows programs under Wine, without a pseudo-terminal: the simulator on a
// network port, its port name on its first line, and the command line's rate search
// through its RFC 2217 session.
TEST_F(WineUpload, TheWindowsSimulatorOnANetworkPortTakesTheUploadWhole) {
  const std::string sim_exe = fs::path(cli_).parent_path().parent_path().parent_path() / "sim" / "gpsupload-sim.exe";
  ASSERT_TRUE(fs::exists(sim_exe)) << sim_exe;
  sim_ = std::make_unique<Process>(
      wine_run_,
      std::vector<std::string>{sim_exe, "--listen", "127.0.0.1:0", "--out", WindowsPath("received.img"),
                               "--timeout", "90"},
      Path("sim.out"), Path("sim.err"));
  std::string port;
  for (int i = 0; i < 6000 && port.empty(); ++i) {
    const auto lines = WindowsLines(ReadFile(Path("sim.out")));
    if (!lines.empty()) port = lines.front();
    if (port.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(port.rfind("rfc2217://127.0.0.1:", 0), 0u) << port << ReadFile(Path("sim.err"));

  const Bytes image = Pattern(5000, 43);
  EXPECT_EQ(RunCli({"--verbose", "--port", port, WriteImage(image)}), 0) << CliText();
  const auto lines = CliLines();
  ASSERT_GE(lines.size(), 4u) << CliText();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
            (std::vector<std::string>{"Port " + port + " opened", "Test 1200:  No responce"}));
  EXPECT_EQ(lines[3], "OK, Communicated with GPS at 4800");
  EXPECT_TRUE(Contains(lines, "Transmitted:5002 bytes"));
  EXPECT_TRUE(EndFrameWasLast());
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out")) << ReadFile(Path("sim.err"));
  EXPECT_EQ(WindowsLines(ReadFile(Path("sim.out"))),
            (std::vector<std::string>{port, "received 5002 bytes in 5 frames, 0 bad, checksum OK"}));
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image)) << "received image differs";
}

TEST_F(WineUpload, CtrlCDuringTheTransferSendsTheEndFrameAndExits130) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--pace"}));
  auto cli = StartCli({"--verbose", "--port", port_, "--rate", "4800", WriteImage(Pattern(200 * 1024, 11))});
  ASSERT_TRUE(WaitForTheTransfer()) << CliText();
  // Wine hands SIGINT to the program's console control handler as Ctrl-C.
  cli->Signal(SIGINT);
  const auto status = cli->Wait(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 130) << CliText();
  const auto lines = CliLines();
  EXPECT_TRUE(Contains(lines, "Transfer teminated by user")) << CliText();
  EXPECT_FALSE(Contains(lines, "Transmitted:204802 bytes"));
  EXPECT_TRUE(EndFrameWasLast());
  // The receiver got the end frame before the whole image: no verified image.
  EXPECT_NE(SimEnds(), 0);
}

TEST_F(WineUpload, ASilentReceiverGivesExit3AndAMissingPortItsHint) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--silent"}));
  EXPECT_EQ(RunCli({"--verbose", "--port", port_, "--rate", "4800", WriteImage("abc")}), 3) << CliText();
  const auto lines = CliLines();
  EXPECT_TRUE(Contains(lines, "Test 4800:  No responce")) << CliText();
  EXPECT_TRUE(Contains(lines, "Cannot establish connection with GPS"));
  EXPECT_FALSE(Contains(lines, "GPS -> Hello"));

  EXPECT_EQ(RunCli({"--quiet", "--port", "COM256", WindowsPath("map.img")}, "missing.out"), 3)
      << CliText("missing.out");
  EXPECT_EQ(CliLines("missing.out"),
            (std::vector<std::string>{
                "Cannot open port COM256", "  hint: no such device",
                "failed: no receiver answered; check the cable and that the receiver is on with its NMEA "
                "output enabled, or name its port (--port) and rate (--rate)",
                "status: Cannot establish connection with GPS"}));
}

// A receiver on another machine, through ser2net: the search's rate changes
// and the switch to 115200 reach the far line through the Winsock client.
TEST_F(WineUpload, ThroughSer2netTheSearchFindsTheReceiverAndTheImageArrivesWhole) {
  ASSERT_NO_FATAL_FAILURE(StartSim({}));
  ASSERT_NO_FATAL_FAILURE(StartServer("9600n81"));
  const Bytes image = Pattern(5000, 53);
  EXPECT_EQ(RunCli({"--verbose", "--port", NetworkPort(), WriteImage(image)}), 0) << CliText();
  const auto lines = CliLines();
  ASSERT_GE(lines.size(), 4u) << CliText();
  EXPECT_EQ(lines[0], "Port " + NetworkPort() + " opened");
  EXPECT_EQ(lines[1], "Test 1200:  No responce");
  EXPECT_EQ(lines[2].rfind("Received from GPS: $PMGNVER,", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "OK, Communicated with GPS at 4800");
  EXPECT_TRUE(Contains(lines, "Transmitted:5002 bytes"));
  EXPECT_TRUE(EndFrameWasLast());
  const std::string trace = ReadFile(Path("trace-cli.out"));
  EXPECT_NE(trace.find("= far line 1200 8N1 confirmed by the server"), std::string::npos) << trace;
  EXPECT_NE(trace.find("= far line 115200 8N1 confirmed by the server"), std::string::npos) << trace;
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image)) << "received image differs";
}

TEST_F(WineUpload, CtrlCDuringATransferThroughSer2netSendsTheEndFrameAndExits130) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--pace"}));
  ASSERT_NO_FATAL_FAILURE(StartServer("4800n81"));
  auto cli = StartCli({"--verbose", "--port", NetworkPort(), "--rate", "4800", WriteImage(Pattern(64 * 1024, 43))});
  ASSERT_TRUE(WaitForTheTransfer()) << CliText();
  cli->Signal(SIGINT);
  const auto status = cli->Wait(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 130) << CliText();
  EXPECT_TRUE(Contains(CliLines(), "Transfer teminated by user")) << CliText();
  EXPECT_TRUE(EndFrameWasLast());
  // The end frame reached the receiver over the network: it ends its
  // transfer before the whole image, with its summary.
  EXPECT_EQ(SimEnds(), 1) << ReadFile(Path("sim.out"));
}

// The server killed mid-transfer (its connection reset, its line gone): the
// transfer ends at once, as on a line that hangs up.
TEST_F(WineUpload, AServerThatDiesMidTransferEndsTheTransferWithItsPortGone) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--pace"}));
  ASSERT_NO_FATAL_FAILURE(StartServer("4800n81"));
  auto cli = StartCli({"--verbose", "--port", NetworkPort(), "--rate", "4800", WriteImage(Pattern(64 * 1024, 47))});
  ASSERT_TRUE(WaitForTheTransfer()) << CliText();
  server_->Kill();
  const auto killed = std::chrono::steady_clock::now();
  const std::string went_away = "Port " + NetworkPort() + " went away";
  EXPECT_TRUE(WaitForOutput(went_away)) << CliText();
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 2s);
  EXPECT_EQ(cli->Wait(10s), 5) << CliText();
  const auto lines = CliLines();
  const auto gone = std::find(lines.begin(), lines.end(), went_away);
  EXPECT_NE(std::find(gone, lines.end(), "Error was detected, terminated.."), lines.end()) << CliText();
}

TEST_F(WineUpload, ANetworkPortWhereNothingListensIsAnOpenFailureWithAHint) {
  const std::string port = "rfc2217://127.0.0.1:" + std::to_string(test_support::FreeLoopbackPort());
  EXPECT_EQ(RunCli({"--port", port, WriteImage("abc")}), 3) << CliText();
  const auto lines = CliLines();
  ASSERT_GE(lines.size(), 2u) << CliText();
  EXPECT_EQ(lines[0], "Cannot open port " + port);
  EXPECT_EQ(lines[1].rfind("  hint: ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("nothing takes connections at that port"), std::string::npos) << lines[1];
  EXPECT_NE(ReadFile(Path("trace-cli.out")).find("= open " + port + " failed: "), std::string::npos)
      << ReadFile(Path("trace-cli.out"));
}

// gpsupload.exe, the desktop program, under Wine on a virtual display:
// started with the port to use, worked from another process through its
// controls (the file field typed into, Send clicked, the status bar read),
// as automation and screen readers work it.
class WineWindowUpload : public WineUpload, public ::testing::WithParamInterface<bool> {};

TEST_P(WineWindowUpload, TheDesktopProgramUploadsWhenWorkedThroughItsControls) {
  const bool through_network = GetParam();
  const char* display = std::getenv("GPSUPLOAD_WINE_DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "GPSUPLOAD_WINE_DISPLAY names no display";
  const std::string build = std::getenv("GPSUPLOAD_WINDOWS_BUILD");
  const std::string program = build + "/src/ui/win32/gpsupload.exe";
  const std::string driver = build + "/tests/ui/win32/gpsupload-drive.exe";
  ASSERT_TRUE(fs::exists(program) && fs::exists(driver));
  ASSERT_NO_FATAL_FAILURE(StartSim({"--rate", "9600"}));
  std::string port = port_;
  if (through_network) {
    ASSERT_NO_FATAL_FAILURE(StartServer("4800n81"));
    port = NetworkPort();
  }
  const Bytes image = Pattern(12 * 1024 + 3, 29);
  const std::string image_name = WriteImage(image);

  Process window(wine_run_, {program, "--port", port}, Path("window.out"), Path("window.err"));
  // Each drives the window started for its port: the cases may run at once.
  Process drive(wine_run_, {driver, "--port", port, image_name}, Path("drive.out"), Path("drive.err"));
  const auto driven = drive.Wait(90s);
  ASSERT_TRUE(driven.has_value()) << "the driver hung; statuses seen:\n"
                                  << ReadFile(Path("drive.out")) << ReadFile(Path("drive.err"))
                                  << ReadFile(Path("window.err"));
  EXPECT_EQ(*driven, 0) << ReadFile(Path("drive.out")) << ReadFile(Path("drive.err"));
  const std::vector<std::string> statuses = WindowsLines(ReadFile(Path("drive.out")));
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "Transmitted:12294 bytes");
  EXPECT_TRUE(Contains(statuses, "OK, Communicated with GPS at 9600")) << ReadFile(Path("drive.out"));
  // The driver closed the window: the program ends.
  const auto closed = window.Wait(30s);
  ASSERT_TRUE(closed.has_value()) << "gpsupload.exe did not end with its window";
  EXPECT_EQ(*closed, 0);
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == WithTrailer(image)) << "received image differs";
}

// The window's port chosen by --port: a COM port, or a receiver on another
// machine through ser2net.
INSTANTIATE_TEST_SUITE_P(Port, WineWindowUpload, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "ThroughSer2net" : "ComPort"); });

// Whether something takes connections at `port_name` (rfc2217://HOST:PORT,
// on this machine).
bool TakesConnections(const std::string& port_name) {
  const size_t colon = port_name.rfind(':');
  if (port_name.rfind("rfc2217://127.0.0.1:", 0) != 0 || colon == std::string::npos) return false;
  const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (socket_fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port_name.substr(colon + 1))));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(socket_fd);
  return connected;
}

// gpsupload.exe --demo as a user on a fresh machine has it: the program and
// the simulator side by side in a folder of their own (the portable zip),
// no receiver, no COM port. The window comes up with the simulator's port
// selected and a sample image filled in; Send uploads it whole.
class WineDemo : public WineUpload {
 protected:
  void SetUp() override {
    WineUpload::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char* display = std::getenv("GPSUPLOAD_WINE_DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "GPSUPLOAD_WINE_DISPLAY names no display";
    const std::string build = std::getenv("GPSUPLOAD_WINDOWS_BUILD");
    // The driver knows a demo window by its status line alone: two demos up
    // at once (CTest runs cases side by side) would each drive either.
    demo_lock_ = open((build + "/wine-demo.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(demo_lock_, 0) << "no lock file in " << build;
    ASSERT_EQ(flock(demo_lock_, LOCK_EX), 0);
    driver_ = build + "/tests/ui/win32/gpsupload-drive.exe";
    for (const std::string& program : {build + "/src/ui/win32/gpsupload.exe", build + "/sim/gpsupload-sim.exe"}) {
      ASSERT_TRUE(fs::exists(program)) << program;
      fs::copy_file(program, Path(fs::path(program).filename()));
    }
    ASSERT_TRUE(fs::exists(driver_));
  }
  std::unique_ptr<Process> StartDemo() {
    return std::make_unique<Process>(wine_run_, std::vector<std::string>{Path("gpsupload.exe"), "--demo"},
                                     Path("window.out"), Path("window.err"));
  }
  // The driver's "name: value" line.
  static std::string Said(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& line : lines) {
      if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    }
    return "";
  }

  void TearDown() override {
    WineUpload::TearDown();
    if (demo_lock_ >= 0) close(demo_lock_);  // the next demo may start
  }

  std::string driver_;
  int demo_lock_ = -1;
};

TEST_F(WineDemo, TheSimulatorsPortIsSelectedAndSendUploadsTheSampleImageWhole) {
  const std::unique_ptr<Process> window = StartDemo();
  Process drive(wine_run_, {driver_, "--demo"}, Path("drive.out"), Path("drive.err"));
  const auto driven = drive.Wait(150s);
  ASSERT_TRUE(driven.has_value()) << "the driver hung:\n"
                                  << ReadFile(Path("drive.out")) << ReadFile(Path("drive.err"))
                                  << ReadFile(Path("window.err"));
  const std::vector<std::string> said = WindowsLines(ReadFile(Path("drive.out")));
  EXPECT_EQ(*driven, 0) << ReadFile(Path("drive.out")) << ReadFile(Path("drive.err")) << ReadFile(Path("window.err"));
  const std::string port = Said(said, "port");
  EXPECT_EQ(port.rfind("rfc2217://127.0.0.1:", 0), 0u) << port;
  EXPECT_GT(port.size(), std::string("rfc2217://127.0.0.1:").size());
  const std::string image = Said(said, "image");
  EXPECT_EQ(fs::path(image).extension(), ".img") << image;
  EXPECT_NE(image.find("sample-map.img"), std::string::npos) << image;
  EXPECT_EQ(Said(said, "search all ports"), "no");
  EXPECT_TRUE(Contains(said, "Demo receiver on " + port + ": press Send")) << ReadFile(Path("drive.out"));
  ASSERT_FALSE(said.empty());
  // 256 KiB and the two bytes of its checksum.
  EXPECT_EQ(said.back(), "Transmitted:262146 bytes");
  // The driver closed the window: the program ends, and the simulator with it.
  const auto closed = window->Wait(30s);
  ASSERT_TRUE(closed.has_value()) << "gpsupload.exe did not end with its window";
  EXPECT_EQ(*closed, 0);
  // What the simulator said of the upload reached the program's output.
  const std::vector<std::string> reports = WindowsLines(ReadFile(Path("window.out")));
  ASSERT_FALSE(reports.empty()) << ReadFile(Path("window.err"));
  EXPECT_EQ(reports.front().rfind("received 262146 bytes in ", 0), 0u) << reports.front();
  EXPECT_NE(reports.front().find(", 0 bad, checksum OK"), std::string::npos) << reports.front();
  EXPECT_FALSE(TakesConnections(port)) << "the simulator outlived the window";
}

// A window ended from outside (the task manager, a crash) leaves no
// simulator behind.
TEST_F(WineDemo, TheSimulatorEndsWhenTheProgramIsKilled) {
  const std::unique_ptr<Process> window = StartDemo();
  // The window's port list names the simulator once the program is up.
  Process drive(wine_run_, {driver_, "--demo"}, Path("drive.out"), Path("drive.err"));
  std::string port;
  for (int i = 0; i < 600 && port.empty(); ++i) {
    port = Said(WindowsLines(ReadFile(Path("drive.out"))), "port");
    if (port.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(port.empty()) << ReadFile(Path("drive.err")) << ReadFile(Path("window.err"));
  drive.Signal(SIGKILL);
  EXPECT_TRUE(TakesConnections(port));
  window->Signal(SIGKILL);
  window->Wait(10s);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !TakesConnections(port);
    if (!gone) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(gone) << "the simulator outlived the killed program";
}

}  // namespace
