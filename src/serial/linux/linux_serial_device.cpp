#include "serial/linux/linux_serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <system_error>

#include "serial/runtime/deadline.h"
#include "serial/line_rates.h"
#include "serial/ports/port_names.h"
#include "serial/linux/linux_wait.h"
#include "serial/runtime/stop_signal.h"
#include "serial/system_serial_device.h"

namespace {

// The termios setting of each rate the line can run at.
std::optional<speed_t> SpeedForRate(uint32_t rate) {
  switch (rate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return std::nullopt;
  }
}

uint32_t RateForSpeed(speed_t speed) {
  for (uint32_t rate : kLineRates) {
    if (SpeedForRate(rate) == speed) return rate;
  }
  return 0;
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

// Nothing here waits: the stop has nothing to cut short.
bool LinuxSerialDevice::Open(const std::string& name, const StopSignal* /*stop*/) {
  Close();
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
  return true;
}

void LinuxSerialDevice::Close() {
  if (fd_ >= 0) {
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
  }
  read_ahead_.Clear();
}

namespace {

// The errors that say the device itself is gone (unplugged, hung up), as
// opposed to a request it did not like.
bool DeviceGone(int error_number) {
  return error_number == EIO || error_number == ENXIO || error_number == ENODEV ||
         error_number == EBADF;
}

}  // namespace

LineResult LinuxSerialDevice::Configure(const LineConfig& config, const StopSignal* /*stop*/) {
  notes_.clear();
  if (fd_ < 0) return LineResult::Broken;
  termios before{};
  if (tcgetattr(fd_, &before) != 0) return DeviceGone(errno) ? LineResult::Broken : LineResult::Refused;
  termios line = before;
  if (!SetLineConfig(config, line)) return LineResult::Refused;
  // A failed tcsetattr took none of it: the line is as it was.
  if (SetAttributes(line) != 0) return DeviceGone(errno) ? LineResult::Broken : LineResult::Refused;
  // tcsetattr succeeds when any part was taken: read back what the driver
  // made of the rate, so a rate it refused is not reported as set.
  termios now{};
  if (tcgetattr(fd_, &now) == 0) {
    if (cfgetospeed(&now) == cfgetospeed(&line)) return LineResult::Done;
  } else if (DeviceGone(errno)) {
    return LineResult::Broken;
  }
  // Part of it was taken (another rate than asked): the line goes back to
  // what it was, so the frames that follow go at the rate the caller knows.
  if (SetAttributes(before) == 0) return LineResult::Refused;
  // Neither the new settings nor the old: nothing sent now would go at a
  // rate anyone knows.
  notes_.push_back("the line's settings before could not be put back: " +
                   std::generic_category().message(errno));
  return LineResult::Broken;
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

std::chrono::microseconds LinuxSerialDevice::LineTime(uint64_t bytes) const {
  termios line{};
  const uint32_t rate = tcgetattr(fd_, &line) == 0 ? RateForSpeed(cfgetospeed(&line)) : 0;
  // 10 bits a byte on the line; an unknown rate counts as the slowest we use.
  return std::chrono::microseconds(bytes * 10'000'000 / (rate == 0 ? 1200 : rate));
}

LineResult LinuxSerialDevice::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  if (fd_ < 0) return LineResult::Broken;
  // The driver's buffer drains at the line's rate: a write that cannot get
  // its bytes in within their line time (and the buffer's) and a margin is
  // stuck, not slow.
  const auto give_up = std::chrono::steady_clock::now() + LineTime(count + kDriverBuffer) +
                       kDrainMargin * 10;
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
  return WaitUntilSent(count, stop);
}

LineResult LinuxSerialDevice::WaitUntilSent(size_t written, const StopSignal* stop) {
  int queued_at_start = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued_at_start) != 0) {
    return DeviceGone(errno) ? LineResult::Broken : LineResult::Done;
  }
  // Some drivers never report the transmitter empty (an FTDI adapter whose
  // status never carries the bit): the wait ends once the queued bytes'
  // line time and a margin have passed, whatever the driver says.
  const uint64_t queued_bytes = static_cast<unsigned>(std::max(queued_at_start, 0));
  const auto give_up = std::chrono::steady_clock::now() +
                       LineTime(std::max<uint64_t>(queued_bytes, written)) + kDrainMargin;
  // tcdrain() would not end on a stop, so the queue is watched instead.
  for (;;) {
    if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
    if (std::chrono::steady_clock::now() >= give_up) return LineResult::Done;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) {
      return DeviceGone(errno) ? LineResult::Broken : LineResult::Done;
    }
    if (queued <= 0) {
      // The driver's queue is empty; a UART may still be shifting out the
      // last bytes. Devices that cannot tell (adapters, pseudo-terminals)
      // are done here.
      unsigned int line_status = 0;
      if (ioctl(fd_, TIOCSERGETLSR, &line_status) != 0 || (line_status & TIOCSER_TEMT) != 0) {
        return LineResult::Done;
      }
      queued = 1;
    }
    // Sleep about as long as the queue takes at the line's rate, in steps of
    // at most 20 ms so that the end is noticed soon. The step is sized in
    // microseconds: the two checksum bytes and the closer of a frame take
    // well under a millisecond at 115200 baud, and a whole millisecond for
    // each would cost a real line several percent of its throughput.
    const auto step = std::clamp<std::chrono::microseconds>(
        LineTime(static_cast<unsigned>(queued)), std::chrono::microseconds(50),
        std::chrono::microseconds(20'000));
    PauseOrStop(step, stop);
  }
}

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() { return std::make_unique<LinuxSerialDevice>(); }
