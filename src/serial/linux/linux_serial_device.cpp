#include "serial/linux/linux_serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <linux/serial.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <system_error>

#include "serial/runtime/deadline.h"
#include "serial/line_rates.h"
#include "serial/line_settings_change.h"
#include "serial/line_time.h"
#include "serial/wait_until_sent.h"
#include "serial/ports/port_names.h"
#include "serial/linux/linux_wait.h"
#include "serial/runtime/stop_signal.h"
#include "serial/system_serial_device.h"

namespace {

// The termios setting of each rate of the rate list, in its order.
constexpr std::array<speed_t, kLineRates.size()> kSpeeds = {
    B50,     B75,     B110,     B134,     B150,     B200,     B300,     B600,     B1200,    B1800,
    B2400,   B4800,   B9600,    B19200,   B38400,   B57600,   B115200,  B230400,  B460800,  B500000,
    B576000, B921600, B1000000, B1152000, B1500000, B2000000, B2500000, B3000000, B3500000, B4000000,
};

std::optional<speed_t> SpeedForRate(uint32_t rate) {
  const auto at = std::find(kLineRates.begin(), kLineRates.end(), rate);
  if (at == kLineRates.end()) return std::nullopt;
  return kSpeeds[static_cast<size_t>(at - kLineRates.begin())];
}

uint32_t RateForSpeed(speed_t speed) {
  const auto at = std::find(kSpeeds.begin(), kSpeeds.end(), speed);
  return at == kSpeeds.end() ? 0 : kLineRates[static_cast<size_t>(at - kSpeeds.begin())];
}

tcflag_t DataBitsFlag(int data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

tcflag_t ParityFlags(LineConfig::Parity parity) {
  switch (parity) {
    case LineConfig::Parity::Even: return PARENB;
    case LineConfig::Parity::Odd: return PARENB | PARODD;
    case LineConfig::Parity::None: break;
  }
  return 0;
}

OpenFailure FailureForOpenError(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return OpenFailure::NotFound;
    case EACCES:
    case EPERM: return OpenFailure::PermissionDenied;
    case EBUSY: return OpenFailure::Busy;
    default: return OpenFailure::Other;
  }
}

}  // namespace

bool SetLineConfig(const LineConfig& config, termios& line) {
  const std::optional<speed_t> speed = SpeedForRate(config.rate);
  if (!speed) return false;
  cfsetispeed(&line, *speed);
  cfsetospeed(&line, *speed);
  line.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  line.c_cflag |= DataBitsFlag(config.data_bits) | ParityFlags(config.parity) | CREAD | CLOCAL;
  if (config.stop_bits == 2) line.c_cflag |= CSTOPB;
  line.c_iflag &= ~(IXON | IXOFF | IXANY);
  return true;
}

LinuxSerialDevice::~LinuxSerialDevice() { Close(); }

bool LinuxSerialDevice::RefuseOpen(OpenFailure failure, int error_number) {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  open_failure_ = failure;
  open_error_ = std::generic_category().message(error_number);
  return false;
}

// Only the wait for the bytes written to the port before waits: the stop
// ends it.
bool LinuxSerialDevice::Open(const std::string& name, const StopSignal* stop) {
  Release(stop);
  open_failure_ = OpenFailure::None;
  open_error_.clear();
  notes_.clear();

  // Only device paths open: a bare name must not reach a file that happens
  // to lie in the current directory.
  const std::string path = DevicePathForPortName(name);
  if (path.empty() || path.front() != '/') return RefuseOpen(OpenFailure::NotFound, ENOENT);

  // Only a character device is opened for writing: a port name that leads
  // to a regular file or a folder must not open it read-write.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return RefuseOpen(FailureForOpenError(errno), errno);
  if (!S_ISCHR(info.st_mode)) return RefuseOpen(OpenFailure::NotASerialPort, ENOTTY);

  // Non-blocking, so that the open does not wait for a carrier.
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return RefuseOpen(FailureForOpenError(errno), errno);
  // The name may have been swapped for something else since the look.
  if (fstat(fd_, &info) != 0 || !S_ISCHR(info.st_mode)) {
    return RefuseOpen(OpenFailure::NotASerialPort, ENOTTY);
  }

  termios line{};
  if (tcgetattr(fd_, &line) != 0) return RefuseOpen(OpenFailure::NotASerialPort, errno);

  // The lock keeps out every program that locks its ports, root included.
  // Exclusive mode keeps out the others, except root; so a port that some
  // other program has put in exclusive mode counts as taken for us as well,
  // even where the system would let us in.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? RefuseOpen(OpenFailure::Busy, EBUSY)
                                : RefuseOpen(OpenFailure::Other, errno);
  }
  int exclusive = 0;
  if (ioctl(fd_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    return RefuseOpen(OpenFailure::Busy, EBUSY);
  }
  if (ioctl(fd_, TIOCEXCL) != 0) return RefuseOpen(FailureForOpenError(errno), errno);

  // Raw 8-bit bytes both ways, receiver on, modem-control lines ignored, no
  // flow control; reads return at once, the read time-out is kept by poll.
  // The rate stays as the system has it until line settings are applied.
  cfmakeraw(&line);
  line.c_cflag |= CREAD | CLOCAL;
  line.c_cflag &= ~CRTSCTS;
  line.c_iflag &= ~(IXON | IXOFF | IXANY);
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &line) != 0) {
    const int error_number = errno;
    ioctl(fd_, TIOCNXCL);
    return RefuseOpen(OpenFailure::Other, error_number);
  }
  rate_ = RateForSpeed(cfgetospeed(&line));
  AskForLowLatency();
  return true;
}

void LinuxSerialDevice::AskForLowLatency() {
  // An adapter that holds the receiver's few reply bytes for its latency
  // timer (16 ms on an FTDI) costs every frame that long; in low-latency
  // mode its driver hands them on at once. Any user may ask; a driver that
  // has no such mode or refuses it leaves the line as it was.
  serial_struct serial{};
  if (ioctl(fd_, TIOCGSERIAL, &serial) != 0) {
    notes_.push_back("low latency: not offered by the driver (" + std::generic_category().message(errno) + ")");
    return;
  }
  if ((serial.flags & ASYNC_LOW_LATENCY) != 0) {
    notes_.push_back("low latency: already on");
    return;
  }
  const int flags_before = serial.flags;
  serial.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(fd_, TIOCSSERIAL, &serial) != 0) {
    notes_.push_back("low latency: refused by the driver (" + std::generic_category().message(errno) + ")");
    return;
  }
  serial_struct now{};
  if (ioctl(fd_, TIOCGSERIAL, &now) != 0 || (now.flags & ASYNC_LOW_LATENCY) == 0) {
    notes_.push_back("low latency: asked for, not taken by the driver");
    return;
  }
  serial_flags_before_ = flags_before;
  notes_.push_back("low latency: set (was off; restored at close)");
}

void LinuxSerialDevice::RestoreLowLatency() {
  if (!serial_flags_before_) return;
  // The port goes back to how the next program expects to find it.
  serial_struct serial{};
  if (ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
    serial.flags = (serial.flags & ~ASYNC_LOW_LATENCY) | (*serial_flags_before_ & ASYNC_LOW_LATENCY);
    ioctl(fd_, TIOCSSERIAL, &serial);
  }
  serial_flags_before_.reset();
}

void LinuxSerialDevice::Close() { Release(nullptr); }

void LinuxSerialDevice::Release(const StopSignal* stop) {
  if (fd_ >= 0) {
    // The last bytes written (the end frame) leave before the port closes;
    // a port that has gone away ends the wait at once.
    WaitUntilSent(stop);
    RestoreLowLatency();
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
  }
  read_ahead_.Clear();
  backlog_.Clear();
  serial_flags_before_.reset();
  rate_ = 0;
}

namespace {

// The errors that say the device itself is gone (unplugged, hung up), as
// opposed to a request it did not like.
bool DeviceGone(int error_number) {
  return error_number == EIO || error_number == ENXIO || error_number == ENODEV ||
         error_number == EBADF;
}

}  // namespace

namespace {

// The rate and framing a termios record holds.
LineConfig LineConfigOf(const termios& line) {
  LineConfig config;
  config.rate = RateForSpeed(cfgetospeed(&line));
  switch (line.c_cflag & CSIZE) {
    case CS5: config.data_bits = 5; break;
    case CS6: config.data_bits = 6; break;
    case CS7: config.data_bits = 7; break;
    default: config.data_bits = 8; break;
  }
  if ((line.c_cflag & PARENB) != 0) {
    config.parity = (line.c_cflag & PARODD) != 0 ? LineConfig::Parity::Odd : LineConfig::Parity::Even;
  }
  config.stop_bits = (line.c_cflag & CSTOPB) != 0 ? 2 : 1;
  return config;
}

}  // namespace

// The system's calls on termios for a change of line settings.
class LinuxSerialDevice::TermiosDriver {
 public:
  using Call = LineSettingsCalls::Call;
  explicit TermiosDriver(LinuxSerialDevice& device) : device_(device) {}
  Call Read(termios& line) { return Result(tcgetattr(device_.fd_, &line)); }
  Call Write(const termios& line) { return Result(device_.SetAttributes(line)); }
  static void Set(const LineConfig& config, termios& line) { SetLineConfig(config, line); }
  static LineConfig Describe(const termios& line) { return LineConfigOf(line); }
  std::string Error() const { return error_; }

 private:
  Call Result(int status) {
    if (status == 0) return Call::Done;
    const int error_number = errno;
    error_ = std::generic_category().message(error_number);
    return DeviceGone(error_number) ? Call::Gone : Call::Failed;
  }

  LinuxSerialDevice& device_;
  std::string error_;
};

LineResult LinuxSerialDevice::Configure(const LineConfig& config, const StopSignal* /*stop*/) {
  notes_.clear();
  if (fd_ < 0) return LineResult::Broken;
  // A rate the line has no setting for is refused before the driver is asked.
  termios probe{};
  if (!SetLineConfig(config, probe)) return LineResult::Refused;
  TermiosDriver driver(*this);
  RecordSettingsCalls<termios, TermiosDriver> calls(driver, termios{});
  const LineResult result = ChangeLineSettings(calls, config, notes_);
  if (result == LineResult::Done) rate_ = config.rate;
  return result;
}

int LinuxSerialDevice::SetAttributes(const termios& line) { return tcsetattr(fd_, TCSANOW, &line); }

LineResult LinuxSerialDevice::DiscardInput(const StopSignal* /*stop*/) {
  read_ahead_.Clear();
  if (fd_ < 0) return LineResult::Broken;
  if (tcflush(fd_, TCIFLUSH) != 0 && DeviceGone(errno)) return LineResult::Broken;
  return LineResult::Done;
}

LineResult LinuxSerialDevice::ReadAvailable(const StopSignal* stop) {
  if (fd_ < 0) return LineResult::Broken;
  const Deadline deadline(timeouts_.ReadTotalMs(1));
  while (!deadline.Passed()) {
    switch (WaitReadyOrStop(fd_, POLLIN, deadline.Left(), stop)) {
      case WaitResult::Stopped: return LineResult::Stopped;
      case WaitResult::TimedOut: continue;
      case WaitResult::Broken: return LineResult::Broken;
      case WaitResult::Ready: break;
    }
    uint8_t buffer[4096];
    const ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      read_ahead_.Append(buffer, static_cast<size_t>(count));
      return LineResult::Done;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Nothing after the descriptor said there was (end of file) or an error:
    // the device has hung up or gone away.
    return LineResult::Broken;
  }
  return LineResult::TimedOut;
}

LineResult LinuxSerialDevice::ReadByte(uint8_t& byte, const StopSignal* stop) {
  return read_ahead_.ReadByte(byte, stop, [this](const StopSignal* s) { return ReadAvailable(s); });
}

LineResult LinuxSerialDevice::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  if (fd_ < 0) return LineResult::Broken;
  const auto give_up = std::chrono::steady_clock::now() + WriteBound(count, rate_);
  size_t done = 0;
  while (done < count) {
    if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
    const ssize_t written = write(fd_, data + done, count - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      const auto left = std::chrono::ceil<std::chrono::microseconds>(
          give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) return LineResult::TimedOut;
      switch (WaitReadyOrStop(fd_, POLLOUT, left, stop)) {
        case WaitResult::Stopped: return LineResult::Stopped;
        case WaitResult::Broken: return LineResult::Broken;
        case WaitResult::Ready:
        case WaitResult::TimedOut: continue;
      }
    }
    return LineResult::Broken;  // the device failed: unplugged, hung up
  }
  // The driver has the bytes; the reply's read allows for their line time.
  backlog_.Written(count, rate_);
  return LineResult::Done;
}

LineResult LinuxSerialDevice::WaitUntilSent(const StopSignal* stop) {
  if (fd_ < 0) return LineResult::Done;  // nothing of ours is on the line
  // tcdrain() would not end on a stop, so the queue is watched instead.
  const auto query = [this]() -> OutputQueueState {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) {
      return {DeviceGone(errno) ? OutputQueueState::Kind::Gone : OutputQueueState::Kind::CannotTell, 0};
    }
    using Transmitter = OutputQueueState::Transmitter;
    if (queued > 0) return {OutputQueueState::Kind::Holding, static_cast<uint64_t>(queued), Transmitter::Unknown};
    // The driver's queue is empty; a UART may still be shifting out the last
    // bytes, and an adapter may still hold them in its FIFO. Most USB
    // adapters' drivers (and a pseudo-terminal) do not answer this at all.
    unsigned int line_status = 0;
    if (ioctl(fd_, TIOCSERGETLSR, &line_status) != 0) return {OutputQueueState::Kind::Holding, 0, Transmitter::Unknown};
    return {OutputQueueState::Kind::Holding, 0,
            (line_status & TIOCSER_TEMT) != 0 ? Transmitter::Empty : Transmitter::Shifting};
  };
  return ::WaitUntilSent(query, rate_, backlog_.FreeAt(), stop);
}

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() { return std::make_unique<LinuxSerialDevice>(); }
