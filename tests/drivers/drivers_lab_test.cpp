// Uploads by gpsupload-cli inside a QEMU guest, through the guest kernel's
// own serial drivers: the FTDI USB adapter (ftdi_sio on QEMU's usb-serial)
// and the 16550 UART (8250), each wired to the simulator's pseudo-terminal
// on this machine; and the serial device's rate switch alone (a probe in the
// guest) to a pseudo-terminal of the test's own. The guest runs one case
// named on its kernel command line (guest/init) and writes what happened on
// its console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "process.h"
#include "upload_image.h"

namespace {

using namespace std::chrono_literals;

enum class Adapter { Ftdi, Uart16550 };

// Names the adapter in test listings.
void PrintTo(Adapter adapter, std::ostream* os) { *os << (adapter == Adapter::Ftdi ? "Ftdi" : "Uart16550"); }

// The lab folder that make_guest.sh and fetch_kernel.sh fill.
std::string LabPath(const std::string& name) { return std::string(GPSUPLOAD_DRIVERS_LAB) + "/" + name; }

// What the guest wrote on its console.
struct GuestReport {
  std::vector<std::string> cli_lines;          // gpsupload-cli's output (or the probe's)
  std::optional<int> cli_exit;                 // its exit status
  std::optional<double> cli_exit_at;           // the kernel's clock then, in seconds
  std::optional<double> usb_disconnect_at;     // the kernel's "USB disconnect"
  bool done = false;                           // the case ran to its end
};

GuestReport ReadConsole(const std::string& text) {
  static const std::regex exit_line(R"(^\[ *([0-9.]+)\] gpslab: cli exit ([0-9]+)$)");
  static const std::regex disconnect_line(R"(^\[ *([0-9.]+)\] usb [^ ]+: USB disconnect)");
  GuestReport report;
  for (std::string line : Lines(text)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch match;
    if (line.rfind("gpslab| ", 0) == 0) {
      report.cli_lines.push_back(line.substr(8));
    } else if (std::regex_search(line, match, exit_line)) {
      report.cli_exit_at = std::stod(match[1]);
      report.cli_exit = std::stoi(match[2]);
    } else if (std::regex_search(line, match, disconnect_line)) {
      if (!report.usb_disconnect_at) report.usb_disconnect_at = std::stod(match[1]);
    } else if (line.rfind("gpslab: done", 0) == 0) {
      report.done = true;
    }
  }
  return report;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class DriverLab : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/gpsupload-lab-XXXXXX";
    dir_ = mkdtemp(dir_template);
  }
  void TearDown() override {
    guest_.reset();
    if (sim_) {
      sim_->Signal(SIGTERM);
      EXPECT_TRUE(sim_->Wait(5s).has_value()) << "the simulator did not end";
    }
    if (HasFailure()) {
      std::cerr << "guest console:\n" << ReadFile(Path("console.txt")) << "simulator:\n"
                << ReadFile(Path("sim.out")) << ReadFile(Path("sim.err"));
    }
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Starts the simulator; returns its pseudo-terminal's path.
  std::string StartSim(std::vector<std::string> args) {
    args.insert(args.end(), {"--out", Path("received.img"), "--timeout", "60", "--log"});
    sim_ = std::make_unique<Process>(GPSUPLOAD_SIM, args, Path("sim.out"), Path("sim.err"));
    for (int i = 0; i < 500; ++i) {
      const auto lines = Lines(ReadFile(Path("sim.out")));
      if (!lines.empty()) return lines.front();
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the simulator printed no device: " << ReadFile(Path("sim.err"));
    return "";
  }

  // Boots the guest on the case `name`, with the adapter wired to `tty`.
  void StartGuest(const std::string& name, Adapter adapter, const std::string& tty) {
    guest_ = std::make_unique<Process>(
        GPSUPLOAD_DRIVERS_RUN_GUEST,
        std::vector<std::string>{GPSUPLOAD_DRIVERS_LAB, name, adapter == Adapter::Ftdi ? "ftdi" : "16550", tty,
                                 Path("console.txt"), Path("monitor.sock")},
        Path("qemu.out"), Path("qemu.err"));
  }

  // Waits for the guest to power off; what its console says.
  GuestReport GuestEnds(std::chrono::seconds timeout = 45s) {
    const auto status = guest_->Wait(timeout);
    EXPECT_EQ(status, 0) << "the guest did not power off in time: " << ReadFile(Path("qemu.err"));
    auto report = ReadConsole(ReadFile(Path("console.txt")));
    EXPECT_TRUE(report.done) << "the guest's case did not run to its end";
    return report;
  }

  // Waits until the simulator's log holds `text`.
  bool SimLogged(const std::string& text, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (ReadFile(Path("sim.err")).find(text) != std::string::npos) return true;
      if (!guest_->Running()) return false;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Pulls the FTDI adapter out of the guest, as QEMU's monitor does it.
  void Unplug() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = Path("monitor.sock");
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The monitor greets with its prompt, and prompts again once it has
    // carried out the command.
    const std::string command = "device_del gpsdev\n";
    EXPECT_EQ(write(fd, command.data(), command.size()), static_cast<ssize_t>(command.size()));
    std::string said;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end && CountOf(said, "(qemu)") < 2) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      said.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_GE(CountOf(said, "(qemu)"), 2u) << "the monitor did not take the command: " << said;
    close(fd);
  }

  // The simulator's own verdict, once it has ended by itself, and its
  // summary line.
  std::optional<int> SimEnds() {
    auto status = sim_->Wait(10s);
    sim_.reset();
    return status;
  }
  std::string SimSummary() const {
    const auto lines = Lines(ReadFile(Path("sim.out")));
    return lines.size() >= 2 ? lines.back() : "";
  }

  static constexpr const char* kAdapterSerial = "GPSLAB01";  // run_guest.sh gives it
  std::string dir_;
  std::unique_ptr<Process> sim_;
  std::unique_ptr<Process> guest_;
};

struct UploadCase {
  const char* name;
  const char* guest_case;
  Adapter adapter;
  const char* port;
};

// Names the case in test listings.
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

class ThroughTheDriver : public DriverLab, public ::testing::WithParamInterface<UploadCase> {};

// The rate search (the receiver at 9600, the third rate tried), the
// handshake at 115200 and the frames, through the guest's driver: the rate
// changes reach the far end, and the receiver gets the file byte for byte.
TEST_P(ThroughTheDriver, TheReceiverGetsTheFileAfterTheRateSearch) {
  const UploadCase& c = GetParam();
  const std::string tty = StartSim({"--rate", "9600"});
  ASSERT_FALSE(tty.empty());
  StartGuest(c.guest_case, c.adapter, tty);
  const GuestReport report = GuestEnds();

  const std::string image = ReadFile(LabPath("guest/images/map.img"));
  const std::string expected = WithTrailer(image);
  EXPECT_EQ(report.cli_exit, 0);
  const auto& lines = report.cli_lines;
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{std::string("Port ") + c.port + " opened", "Test 1200:  No responce",
                                      "Test 4800:  No responce"}));
  EXPECT_TRUE(Contains(lines, "OK, Communicated with GPS at 9600"));
  EXPECT_TRUE(Contains(lines, std::string("Set ") + c.port + ": baud=115200 parity=N data=8 stop=1"));
  EXPECT_TRUE(Contains(lines, "GPS -> OK"));
  EXPECT_TRUE(Contains(lines, "Transmitted:" + std::to_string(expected.size()) + " bytes"));
  EXPECT_EQ(SimEnds(), 0) << ReadFile(Path("sim.out"));
  EXPECT_TRUE(ReadFile(Path("received.img")) == expected) << "received image differs";
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, ThroughTheDriver,
    ::testing::Values(UploadCase{"Ftdi", "upload-ftdi", Adapter::Ftdi, "/dev/ttyUSB0"},
                      UploadCase{"Uart16550", "upload-16550", Adapter::Uart16550, "/dev/ttyS1"}),
    [](const auto& p) { return std::string(p.param.name); });

// The port list as the kernel describes the adapter in /sys: its product,
// USB IDs and serial number (tab-separated fields without a terminal).
TEST_F(DriverLab, TheAdapterIsListedAsTheKernelDescribesIt) {
  const std::string tty = StartSim({});
  ASSERT_FALSE(tty.empty());
  StartGuest("list-ports", Adapter::Ftdi, tty);
  const GuestReport report = GuestEnds();
  EXPECT_EQ(report.cli_exit, 0);
  std::optional<std::string> adapter_line;
  for (const auto& line : report.cli_lines) {
    if (line.rfind("/dev/ttyUSB0\t", 0) == 0) adapter_line = line;
  }
  ASSERT_TRUE(adapter_line.has_value()) << "no /dev/ttyUSB0 in the list";
  std::vector<std::string> fields;
  std::stringstream stream(*adapter_line);
  for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
  ASSERT_GE(fields.size(), 4u) << *adapter_line;
  EXPECT_EQ(fields[1], "QEMU USB SERIAL");
  EXPECT_EQ(fields[2], "0403:6001");
  EXPECT_EQ(fields[3], kAdapterSerial);
}

// Low latency through the FTDI driver: the adapter's latency timer reads 1
// ms from the port's open to its close, and the old 16 ms once the upload
// has ended, with the adapter still plugged in (the receiver stays on the
// line for the next upload).
TEST_F(DriverLab, TheLatencyTimerIsOneDuringTheUploadAndItsOldValueAfter) {
  const std::string tty = StartSim({"--keep-running"});
  ASSERT_FALSE(tty.empty());
  StartGuest("latency-ftdi", Adapter::Ftdi, tty);
  const GuestReport report = GuestEnds();
  EXPECT_EQ(report.cli_exit, 0);
  static const std::regex timer_line(R"(gpslab: latency timer before (\S+) during ((?:\S+ )+)after (\S+))");
  const std::string console = ReadFile(Path("console.txt"));
  std::smatch match;
  ASSERT_TRUE(std::regex_search(console, match, timer_line)) << "no latency timer line";
  EXPECT_EQ(match[1].str(), "16");
  // Sampled every tenth of a second while gpsupload-cli ran: its start and
  // end, before the open and after the close, may show 16.
  const std::string during = " " + match[2].str();
  EXPECT_NE(during.find(" 1 "), std::string::npos) << "during:" << during;
  EXPECT_EQ(during.find(" 0 "), std::string::npos) << "during:" << during;
  EXPECT_EQ(match[3].str(), "16");
}

// The far end of a rate switch: a pseudo-terminal of the test's own whose
// line QEMU sets as the guest sets its adapter's. It is read as soon as
// bytes come, and each read's bytes are counted at the rate in force just
// after the read: a byte counted at the old rate had reached the far end
// before the line was switched. A byte counted at the new rate may only
// have been read late: QEMU's 16550 switches the line a few milliseconds
// after its last byte, and two guests busy on two cores kept a reader of
// ordinary priority off the processor longer than that. The reader runs at
// real-time priority where it may (`prompt`), woken at once by each byte.
class RateRecorder {
 public:
  RateRecorder() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return;
    // Held open so that the pseudo-terminal outlives QEMU's use of it.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return;
    termios line{};
    if (tcgetattr(slave_, &line) != 0) return;
    cfmakeraw(&line);
    tcsetattr(slave_, TCSANOW, &line);
    slave_path_ = name;
    reader_ = std::thread([this] { Read(); });
  }
  ~RateRecorder() {
    Stop();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  const std::string& SlavePath() const { return slave_path_; }
  void Stop() {
    reading_ = false;
    if (reader_.joinable()) reader_.join();
  }

  std::string received;             // every byte, in order
  std::vector<uint32_t> rates;      // the rate each byte was counted at
  std::optional<double> last_slow;  // ms from the first byte to the last counted at 4800
  std::optional<double> switched;   // ms from the first byte to 115200 on the line
  std::atomic<bool> prompt{false};  // the reader runs at real-time priority

 private:
  static uint32_t Baud(speed_t speed) {
    static const std::map<speed_t, uint32_t> known = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},
                                                      {B9600, 9600},   {B19200, 19200}, {B38400, 38400},
                                                      {B57600, 57600}, {B115200, 115200}};
    const auto found = known.find(speed);
    return found == known.end() ? 0 : found->second;
  }
  uint32_t LineRate() const {
    termios line{};
    return tcgetattr(master_, &line) == 0 ? Baud(cfgetospeed(&line)) : 0;
  }
  void Read() {
    sched_param priority{};
    priority.sched_priority = 1;
    prompt = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    std::optional<std::chrono::steady_clock::time_point> first;
    const auto since_first = [&] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *first).count();
    };
    while (reading_) {
      pollfd ready{master_, POLLIN, 0};
      const int polled = poll(&ready, 1, 1);
      char buffer[512];
      const ssize_t got = polled > 0 && (ready.revents & POLLIN) != 0 ? read(master_, buffer, sizeof buffer) : 0;
      if (polled > 0 && got <= 0) {
        // A hang-up or an error would make every poll return at once: a
        // real-time thread must not spin on it.
        std::this_thread::sleep_for(1ms);
      } else if (got > 0) {
        const uint32_t rate = LineRate();
        if (!first) first = std::chrono::steady_clock::now();
        received.append(buffer, static_cast<size_t>(got));
        rates.insert(rates.end(), static_cast<size_t>(got), rate);
        if (rate == 4800) last_slow = since_first();
      }
      if (first && !switched && LineRate() == 115200) switched = since_first();
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::atomic<bool> reading_{true};
  std::thread reader_;
};

class RateSwitch : public DriverLab, public ::testing::WithParamInterface<Adapter> {};

// 256 bytes written at 4800 baud through this system's serial device, its
// wait until sent, and the switch to 115200 at once, as the handshake
// switches: every byte reaches the far end at 4800, none at the new rate.
// QEMU hands an adapter's bytes on as soon as the driver passes them, so no
// byte can be left in a FIFO here; the probe's second line says what the
// driver knew (its queue, its "transmitter empty") while the device waited.
TEST_P(RateSwitch, EveryByteWrittenBeforeTheSwitchGoesAtTheOldRate) {
  const Adapter adapter = GetParam();
  RateRecorder far_end;
  ASSERT_FALSE(far_end.SlavePath().empty()) << "no pseudo-terminal";
  StartGuest(adapter == Adapter::Ftdi ? "rate-switch-ftdi" : "rate-switch-16550", adapter, far_end.SlavePath());
  const GuestReport report = GuestEnds();
  far_end.Stop();

  static const std::regex exit_line(R"(\] gpslab: probe exit ([0-9]+))");
  std::smatch match;
  const std::string console = ReadFile(Path("console.txt"));
  ASSERT_TRUE(std::regex_search(console, match, exit_line)) << "the probe did not end";
  EXPECT_EQ(match[1].str(), "0");
  ASSERT_GE(report.cli_lines.size(), 2u);
  static const std::regex wait_line(R"(^write done wait done after ([0-9.]+) ms switch done$)");
  ASSERT_TRUE(std::regex_search(report.cli_lines[0], match, wait_line)) << report.cli_lines[0];
  if (adapter == Adapter::Ftdi) {
    // The driver's queue is empty within some 40 ms; the wait outlasts it by
    // the bytes' line time (533 ms), as a real adapter's FIFO needs.
    EXPECT_GE(std::stod(match[1]), 533.0) << report.cli_lines[1];
  }

  std::string written(256, '\0');
  for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<char>(i);
  EXPECT_TRUE(far_end.received == written) << far_end.received.size() << " bytes came";
  std::map<uint32_t, size_t> at_rate;
  for (const uint32_t rate : far_end.rates) ++at_rate[rate];
  std::ostringstream counts;
  for (const auto& [rate, count] : at_rate) counts << count << " at " << rate << " ";
  EXPECT_EQ(at_rate, (std::map<uint32_t, size_t>{{4800, 256}}))
      << counts.str() << (far_end.prompt ? "" : "(the reader ran at ordinary priority)");
  ASSERT_TRUE(far_end.switched.has_value()) << "the line never reached 115200";
  std::cout << "rate switch: " << counts.str() << (far_end.prompt ? "(real-time reader) " : "")
            << "| last at 4800 " << far_end.last_slow.value_or(-1) << " ms, 115200 at " << *far_end.switched
            << " ms from the first byte | guest: " << report.cli_lines[0] << "; " << report.cli_lines[1] << "\n";
}

INSTANTIATE_TEST_SUITE_P(Drivers, RateSwitch, ::testing::Values(Adapter::Ftdi, Adapter::Uart16550),
                         [](const auto& p) { return ::testing::PrintToString(p.param); });

struct UnplugCase {
  const char* name;
  const char* guest_case;
  std::vector<std::string> sim_flags;
  const char* unplug_after;  // what the simulator logs first
};

// Names the case in test listings.
void PrintTo(const UnplugCase& c, std::ostream* os) { *os << c.name; }

class Unplugged : public DriverLab, public ::testing::WithParamInterface<UnplugCase> {};

// The adapter pulled out: the upload ends with the transfer's failure
// status within a second of the kernel's "USB disconnect", and says that the
// port went away.
TEST_P(Unplugged, EndsTheUploadWithinASecond) {
  const UnplugCase& c = GetParam();
  const std::string tty = StartSim(c.sim_flags);
  ASSERT_FALSE(tty.empty());
  StartGuest(c.guest_case, Adapter::Ftdi, tty);
  ASSERT_TRUE(SimLogged(c.unplug_after, 40s)) << "the simulator never logged \"" << c.unplug_after << "\"";
  Unplug();
  const GuestReport report = GuestEnds();
  ASSERT_TRUE(report.usb_disconnect_at.has_value()) << "the guest saw no USB disconnect";
  ASSERT_TRUE(report.cli_exit_at.has_value()) << "gpsupload-cli did not end";
  EXPECT_EQ(report.cli_exit, 5);
  EXPECT_LT(*report.cli_exit_at - *report.usb_disconnect_at, 1.0)
      << "USB disconnect at " << *report.usb_disconnect_at << " s, exit at " << *report.cli_exit_at << " s";
  EXPECT_TRUE(Contains(report.cli_lines, "Port /dev/ttyUSB0 went away"));
}

// Ctrl-C in the guest: the end frame goes out through the real driver and
// the receiver sees it (it ends its transfer by itself, image unverified).
// The Ctrl-C comes right after the reply to block 2, while block 3 goes
// out: sent a byte a write, a frame cut after its opener made the receiver
// take the end frame for that frame's length word.
TEST_F(DriverLab, CtrlCSendsTheEndFrameThroughTheDriver) {
  const std::string tty = StartSim({"--pace"});
  ASSERT_FALSE(tty.empty());
  StartGuest("ctrl-c-ftdi", Adapter::Ftdi, tty);
  const GuestReport report = GuestEnds();
  EXPECT_EQ(report.cli_exit, 130);
  EXPECT_TRUE(Contains(report.cli_lines, "GPS -> Host: (8E 0 1 8E 0 2 )"));
  EXPECT_TRUE(Contains(report.cli_lines, "Transfer teminated by user"));
  EXPECT_EQ(SimEnds(), 1);
  const std::string summary = SimSummary();
  EXPECT_EQ(summary.rfind("received ", 0), 0u) << summary;
  EXPECT_NE(summary.find("checksum"), std::string::npos) << "no end frame: " << summary;
  EXPECT_EQ(summary.find("no end frame"), std::string::npos) << summary;
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, Unplugged,
    ::testing::Values(UnplugCase{"InTheTransfer", "unplug-transfer", {"--pace"}, "sim: frame 2:"},
                      UnplugCase{"InTheLegacyEraseWait",
                                 "unplug-erase",
                                 {"--legacy", "--erase-ms", "30000"},
                                 "sim: erase byte 0x69"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
