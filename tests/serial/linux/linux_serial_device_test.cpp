#include "serial/linux/linux_serial_device.h"
#include "serial/line_rates.h"
#include "serial/line_time.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "serial/comm_timeouts.h"
#include "serial/runtime/stop_signal.h"
#include "support/delayed_stop.h"

namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// A pseudo-terminal pair: the device under test opens the slave by its path,
// the test plays the receiver on the master.
class PtyTest : public testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    char name[128];
    ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
    slave_path_ = name;
  }
  void TearDown() override { CloseMaster(); }

  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  void MasterWrite(const std::vector<uint8_t>& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the master receives within `timeout`, up to `count` bytes.
  std::vector<uint8_t> MasterRead(size_t count, milliseconds timeout = milliseconds(1000)) const {
    std::vector<uint8_t> bytes;
    const auto start = SteadyClock::now();
    while (bytes.size() < count && MsSince(start) < timeout.count()) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      uint8_t buffer[512];
      const ssize_t got = read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
      if (got <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }
  // The line settings the device gave the terminal: a pseudo-terminal's
  // two ends share one set.
  termios SlaveLine(const LinuxSerialDevice&) const {
    termios line{};
    EXPECT_EQ(tcgetattr(master_, &line), 0);
    return line;
  }

  int master_ = -1;
  std::string slave_path_;
};

std::vector<uint8_t> AllByteValues() {
  std::vector<uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

TEST_F(PtyTest, MovesEveryByteValueUnchangedBothWays) {
  LinuxSerialDevice device;
  ASSERT_TRUE(device.Open(slave_path_, nullptr)) << device.LastOpenError();
  device.SetTimeouts(kStandardTimeouts);
  const std::vector<uint8_t> bytes = AllByteValues();  // NUL, CR, LF, XON, XOFF, 0xFF among them

  device.Write(bytes.data(), bytes.size(), nullptr);
  EXPECT_EQ(MasterRead(bytes.size()), bytes);

  MasterWrite(bytes);
  std::vector<uint8_t> received;
  uint8_t byte = 0;
  while (received.size() < bytes.size() && device.ReadByte(byte, nullptr) == LineResult::Done) received.push_back(byte);
  EXPECT_EQ(received, bytes);
}

// A write hands its bytes over and returns; their line time is what the
// reply's read allows for. A pseudo-terminal cannot say whether its last
// byte has gone (no "transmitter empty"), so the wait for them lasts their
// line time and the margin, as for a USB adapter whose FIFO no driver
// counts; nor has it a low-latency mode, which is no error and is noted.
TEST_F(PtyTest, AWriteReturnsBeforeItsLineTimeAndALowLatencyRefusalIsOnlyNoted) {
  LinuxSerialDevice device;
  ASSERT_TRUE(device.Open(slave_path_, nullptr)) << device.LastOpenError();
  const std::vector<std::string> notes = device.LastNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("low latency: not offered by the driver (", 0), 0u) << notes[0];
  ASSERT_EQ(device.Configure(LineConfig{9600, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
  EXPECT_TRUE(device.LastNotes().empty());

  const std::vector<uint8_t> bytes(960, 0x5A);  // one second at 9600 baud
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(device.Write(bytes.data(), bytes.size(), nullptr), LineResult::Done);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_GT(device.LineTimeLeft(), std::chrono::milliseconds(700));
  EXPECT_LE(device.LineTimeLeft(), std::chrono::milliseconds(1000));
  EXPECT_EQ(device.WaitUntilSent(nullptr), LineResult::Done);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000) + kDrainMargin);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400) + kDrainMargin);
  EXPECT_EQ(MasterRead(bytes.size()), bytes);
}

TEST_F(PtyTest, OpensRawWithTheRateTheDeviceHad) {
  termios before{};
  ASSERT_EQ(tcgetattr(master_, &before), 0);  // the slave's line, seen from the master
  cfsetospeed(&before, B2400);
  cfsetispeed(&before, B2400);
  ASSERT_EQ(tcsetattr(master_, TCSANOW, &before), 0);

  LinuxSerialDevice device;
  ASSERT_TRUE(device.Open(slave_path_, nullptr)) << device.LastOpenError();
  const termios line = SlaveLine(device);
  EXPECT_EQ(cfgetospeed(&line), B2400);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(line.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0u);
  EXPECT_EQ(line.c_oflag & OPOST, 0u);
  EXPECT_EQ(line.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
  EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CRTSCTS), tcflag_t{CS8});
  EXPECT_EQ(line.c_cc[VMIN], 0);
  EXPECT_EQ(line.c_cc[VTIME], 0);
}

TEST_F(PtyTest, ConfiguresTheLineAndKeepsItWhenARateCannotBeSet) {
  LinuxSerialDevice device;
  ASSERT_TRUE(device.Open(slave_path_, nullptr)) << device.LastOpenError();

  // A pseudo-terminal keeps 8 data bits without parity whatever it is told,
  // so the framing shows here only in the stop bits.
  EXPECT_EQ(device.Configure({4800, 8, LineConfig::Parity::None, 2}, nullptr), LineResult::Done);
  termios line = SlaveLine(device);
  EXPECT_EQ(cfgetospeed(&line), B4800);
  EXPECT_EQ(cfgetispeed(&line), B4800);
  EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t{CS8 | CSTOPB});

  EXPECT_EQ(device.Configure({115200, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
  line = SlaveLine(device);
  EXPECT_EQ(cfgetospeed(&line), B115200);
  EXPECT_EQ(cfgetispeed(&line), B115200);
  EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS), tcflag_t{CS8});
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY), 0u);
  EXPECT_EQ(line.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});

  // A rate the line has no setting for is refused and leaves the line.
  EXPECT_NE(device.Configure({12345, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
  line = SlaveLine(device);
  EXPECT_EQ(cfgetospeed(&line), B115200);
  EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t{CS8});

  const std::pair<uint32_t, speed_t> rates[] = {{1200, B1200},   {4800, B4800},   {9600, B9600},
                                                {19200, B19200}, {57600, B57600}, {115200, B115200}};
  for (const auto& [rate, speed] : rates) {
    EXPECT_EQ(device.Configure({rate, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done) << rate;
    line = SlaveLine(device);
    EXPECT_EQ(cfgetospeed(&line), speed) << rate;
  }
  device.Close();
  EXPECT_NE(device.Configure({4800, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
}

// A driver that runs 115200 bit/s as 57600 (as an adapter may round a rate
// it cannot run at) and, when told to, will not take the old settings back.
class RoundingDevice : public LinuxSerialDevice {
 public:
  explicit RoundingDevice(int put_back_error) : put_back_error_(put_back_error) {}
  std::vector<speed_t> handed;  // the rate of every setting handed to the driver

 protected:
  int SetAttributes(const termios& line) override {
    const bool putting_back = !handed.empty() && handed.back() == B115200;
    handed.push_back(cfgetospeed(&line));
    if (putting_back && put_back_error_ != 0) {
      errno = put_back_error_;
      return -1;
    }
    termios taken = line;
    if (cfgetospeed(&line) == B115200) {
      cfsetospeed(&taken, B57600);
      cfsetispeed(&taken, B57600);
    }
    return LinuxSerialDevice::SetAttributes(taken);
  }

 private:
  int put_back_error_;
};

// A rate the driver took only in part is refused with the line as it was;
// a driver that will not take the old settings back leaves a line whose
// rate is neither, and the port is not to be used.
TEST_F(PtyTest, ARateTakenOnlyInPartPutsTheLineBackOrSaysItCannot) {
  struct Case {
    const char* name;
    int put_back_error;
    LineResult result;
    speed_t line_after;
  };
  const Case cases[] = {
      {"put back", 0, LineResult::Refused, B4800},
      {"refused back", EINVAL, LineResult::Broken, B57600},
      {"gone meanwhile", EIO, LineResult::Broken, B57600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundingDevice device(c.put_back_error);
    ASSERT_TRUE(device.Open(slave_path_, nullptr)) << device.LastOpenError();
    ASSERT_EQ(device.Configure({4800, 8, LineConfig::Parity::None, 2}, nullptr), LineResult::Done);

    EXPECT_EQ(device.Configure({115200, 8, LineConfig::Parity::None, 1}, nullptr), c.result);
    EXPECT_EQ(device.handed, (std::vector<speed_t>{B4800, B115200, B4800}));
    const termios line = SlaveLine(device);
    EXPECT_EQ(cfgetospeed(&line), c.line_after);
    if (c.result == LineResult::Refused) {
      EXPECT_EQ(cfgetispeed(&line), B4800);
      EXPECT_EQ(line.c_cflag & CSTOPB, tcflag_t{CSTOPB});  // the framing as it was too
      EXPECT_TRUE(device.LastNotes().empty());
    } else {
      ASSERT_EQ(device.LastNotes().size(), 1u);
      EXPECT_EQ(device.LastNotes()[0], "the line's settings before could not be put back: " +
                                           std::generic_category().message(c.put_back_error));
    }
    // A rate taken whole is Done again, and its notes are new ones.
    EXPECT_EQ(device.Configure({9600, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
    EXPECT_TRUE(device.LastNotes().empty());
  }
}

TEST(LineRates, EveryRateOfTheTableHasATermiosSetting) {
  for (uint32_t rate : kLineRates) {
    termios line{};
    cfmakeraw(&line);
    EXPECT_TRUE(SetLineConfig({rate, 8, LineConfig::Parity::None, 1}, line)) << rate;
  }
  EXPECT_FALSE(LineRateSupported(14400));
  EXPECT_TRUE(LineRateSupported(4800));
}

TEST(SetLineConfigTest, SetsFramingRateAndNoFlowControl) {
  using Parity = LineConfig::Parity;
  struct Case {
    LineConfig config;
    speed_t speed;
    tcflag_t cflags;  // of CSIZE, PARENB, PARODD, CMSPAR, CSTOPB, CRTSCTS
  };
  const Case cases[] = {
      {{4800, 8, Parity::None, 1}, B4800, CS8},
      {{115200, 8, Parity::None, 1}, B115200, CS8},
      {{9600, 7, Parity::Even, 1}, B9600, CS7 | PARENB},
      {{1200, 6, Parity::Odd, 2}, B1200, CS6 | PARENB | PARODD | CSTOPB},
      {{110, 5, Parity::None, 2}, B110, CS5 | CSTOPB},
      {{4000000, 8, Parity::None, 1}, B4000000, CS8},
  };
  for (const Case& c : cases) {
    // Start from a line with every one of these flags set, so that stale
    // settings would show.
    termios line{};
    cfmakeraw(&line);
    line.c_cflag |= CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    line.c_iflag |= IXON | IXOFF | IXANY;
    ASSERT_TRUE(SetLineConfig(c.config, line)) << c.config.rate;
    EXPECT_EQ(cfgetospeed(&line), c.speed) << c.config.rate;
    EXPECT_EQ(cfgetispeed(&line), c.speed) << c.config.rate;
    EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), c.cflags)
        << c.config.rate;
    EXPECT_EQ(line.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL}) << c.config.rate;
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY), 0u) << c.config.rate;
  }

  // A rate without a setting leaves the line as it was.
  termios line{};
  cfmakeraw(&line);
  cfsetospeed(&line, B9600);
  const termios before = line;
  EXPECT_FALSE(SetLineConfig(LineConfig{12345, 7, LineConfig::Parity::Even, 2}, line));
  EXPECT_EQ(cfgetospeed(&line), B9600);
  EXPECT_EQ(line.c_cflag, before.c_cflag);
  EXPECT_EQ(line.c_iflag, before.c_iflag);
}

TEST_F(PtyTest, ByteAlreadyWaitingComesAtOnce) {
  LinuxSerialDevice device;
  ASSERT_TRUE(device.Open(slave_path_, nullptr)) << device.LastOpenError();
  device.SetTimeouts(kStandardTimeouts);
  MasterWrite({0xAA, 0x55});

  uint8_t byte = 0;
  const auto start = SteadyClock::now();
  ASSERT_EQ(device.ReadByte(byte, nullptr), LineResult::Done);
  EXPECT_EQ(byte, 0xAA);
  ASSERT_EQ(device.ReadByte(byte, nullptr), LineResult::Done);
  EXPECT_EQ(byte, 0x55);
  EXPECT_LT(MsSince(start), 500);
}

TEST_F(PtyTest, PortHeldByAnotherDeviceIsBusyUntilReleased) {
  LinuxSerialDevice first;
  LinuxSerialDevice second;
  ASSERT_TRUE(first.Open(slave_path_, nullptr)) << first.LastOpenError();

  EXPECT_FALSE(second.Open(slave_path_, nullptr));
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.LastOpenFailure(), OpenFailure::Busy);
  EXPECT_FALSE(second.LastOpenError().empty());

  // The holder still works; once it lets go the port is free.
  const uint8_t ping = 0x42;
  first.Write(&ping, 1, nullptr);
  EXPECT_EQ(MasterRead(1), std::vector<uint8_t>{0x42});
  first.Close();
  EXPECT_TRUE(second.Open(slave_path_, nullptr)) << second.LastOpenError();
  EXPECT_EQ(second.LastOpenFailure(), OpenFailure::None);
}

TEST_F(PtyTest, PortInExclusiveUseByAnotherProgramIsBusy) {
  const int other = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(ioctl(other, TIOCEXCL), 0);

  LinuxSerialDevice device;
  EXPECT_FALSE(device.Open(slave_path_, nullptr));
  EXPECT_EQ(device.LastOpenFailure(), OpenFailure::Busy);
  close(other);
}

TEST_F(PtyTest, FailedOpenReleasesThePortUsedBefore) {
  LinuxSerialDevice device;
  ASSERT_TRUE(device.Open(slave_path_, nullptr)) << device.LastOpenError();

  EXPECT_FALSE(device.Open("/dev/gpsupload-no-such-port", nullptr));
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.LastOpenFailure(), OpenFailure::NotFound);
  EXPECT_EQ(device.LastOpenError(), "No such file or directory");

  LinuxSerialDevice other;
  EXPECT_TRUE(other.Open(slave_path_, nullptr)) << other.LastOpenError();
}

TEST(LinuxSerialDeviceOpenTest, RefusesWhatIsNoSerialPort) {
  // A bare name must not open a file of that name in the current directory.
  const auto old_dir = std::filesystem::current_path();
  const auto dir =
      std::filesystem::temp_directory_path() / ("serial_cwd_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  std::ofstream("ttyS0") << "x";
  std::ofstream("COM0") << "x";

  const std::pair<const char*, OpenFailure> cases[] = {
      {"", OpenFailure::NotFound},
      {"ttyS0", OpenFailure::NotFound},
      {"COM0", OpenFailure::NotFound},
      {"/dev/gpsupload-no-such-port", OpenFailure::NotFound},
      {"/dev/null", OpenFailure::NotASerialPort},
  };
  for (const auto& [name, failure] : cases) {
    LinuxSerialDevice device;
    EXPECT_FALSE(device.Open(name, nullptr)) << name;
    EXPECT_FALSE(device.IsOpen()) << name;
    EXPECT_EQ(device.LastOpenFailure(), failure) << name;
    EXPECT_FALSE(device.LastOpenError().empty()) << name;
  }
  std::filesystem::current_path(old_dir);
  std::filesystem::remove_all(dir);
}

// A link in the current folder named by a relative path opens the port it
// leads to, as its absolute name does.
TEST_F(PtyTest, ARelativePathOpensThePortItNames) {
  const auto old_dir = std::filesystem::current_path();
  const auto dir = std::filesystem::temp_directory_path() / ("serial_link_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink(slave_path_, dir / "gps");
  std::filesystem::current_path(dir);
  LinuxSerialDevice device;
  EXPECT_TRUE(device.Open("./gps", nullptr)) << device.LastOpenError();
  device.Close();
  std::filesystem::current_path(old_dir);
  std::filesystem::remove_all(dir);
}

// A port name that leads to a regular file, a folder or a pipe is refused
// before anything opens it, so it is never opened for writing.
TEST(LinuxSerialDeviceOpenTest, WhatIsNoCharacterDeviceIsNeverOpened) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("serial_files_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "folder");
  const std::string file = (dir / "map.img").string();
  std::ofstream(file) << "x";
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  for (const std::string& path : {file, (dir / "folder").string(), fifo}) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN), 0) << path;
    LinuxSerialDevice device;
    EXPECT_FALSE(device.Open(path, nullptr)) << path;
    EXPECT_EQ(device.LastOpenFailure(), OpenFailure::NotASerialPort) << path;
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << path << " was opened";
    close(watch);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
