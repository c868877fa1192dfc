#include "serial/posix_serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <optional>
#include <system_error>

#include "serial/device_control.h"
#include "serial/port_names.h"
#include "serial/stop_signal.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The end of a wait of `timeout_ms`; a time-out of 0 never ends.
class Deadline {
 public:
  explicit Deadline(uint64_t timeout_ms)
      : unlimited_(timeout_ms == 0),
        end_(SteadyClock::now() +
             std::chrono::milliseconds(std::min<uint64_t>(timeout_ms, INT64_MAX / 1000000))) {}

  bool Passed() const { return !unlimited_ && SteadyClock::now() >= end_; }
  // Milliseconds left for poll(), rounded up so that a wait never ends a
  // hair early; -1 when there is no limit.
  int PollMs() const {
    if (unlimited_) return -1;
    const auto left = end_ - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
  }
  uint64_t RemainingMs() const { return unlimited_ ? 0 : std::max(PollMs(), 1); }

 private:
  bool unlimited_;
  SteadyClock::time_point end_;
};

struct RateConstant {
  uint32_t rate;
  speed_t speed;
};

constexpr RateConstant kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> SpeedForRate(uint32_t rate) {
  for (const RateConstant& entry : kRates) {
    if (entry.rate == rate) return entry.speed;
  }
  return std::nullopt;
}

uint32_t RateForSpeed(speed_t speed) {
  for (const RateConstant& entry : kRates) {
    if (entry.speed == speed) return entry.rate;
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

tcflag_t ParityFlags(char parity) {
  switch (parity) {
    case 'E': return PARENB;
    case 'O': return PARENB | PARODD;
    case 'M': return PARENB | PARODD | CMSPAR;
    case 'S': return PARENB | CMSPAR;
    default: return 0;
  }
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

bool LineRateSupported(uint32_t rate) { return SpeedForRate(rate).has_value(); }

bool SetLineConfig(const LineConfig& config, termios& line) {
  const std::optional<speed_t> speed = SpeedForRate(config.baud);
  if (!speed) return false;
  cfsetispeed(&line, *speed);
  cfsetospeed(&line, *speed);
  line.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  line.c_cflag |= DataBitsFlag(config.data_bits) | ParityFlags(config.parity) | CREAD | CLOCAL;
  if (config.stop_bits == 2) line.c_cflag |= CSTOPB;
  if (config.rts_cts) line.c_cflag |= CRTSCTS;
  line.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (config.xon_xoff) {
    line.c_iflag |= IXON | IXOFF;
    line.c_cc[VSTART] = 0x11;
    line.c_cc[VSTOP] = 0x13;
  }
  return true;
}

PosixSerialDevice::~PosixSerialDevice() { Close(); }

bool PosixSerialDevice::RefuseOpen(OpenFailure failure, int error_number) {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  open_failure_ = failure;
  open_error_ = std::generic_category().message(error_number);
  return false;
}

bool PosixSerialDevice::Open(const std::string& name) {
  Close();
  open_failure_ = OpenFailure::None;
  open_error_.clear();

  // Only device paths open: a bare name must not reach a file that happens
  // to lie in the current directory.
  const std::string path = DevicePathForPortName(name);
  if (path.empty() || path.front() != '/') return RefuseOpen(OpenFailure::NotFound, ENOENT);

  // Non-blocking, so that the open does not wait for a carrier.
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return RefuseOpen(FailureForOpenError(errno), errno);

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

void PosixSerialDevice::Close() {
  if (fd_ >= 0) {
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
  }
  pending_.clear();
  pending_pos_ = 0;
}

void PosixSerialDevice::ApplyLineSettings(const std::string& definition) {
  if (fd_ < 0) return;
  const std::optional<LineConfig> config = ParseDeviceControl(definition);
  if (!config) return;
  termios line{};
  if (tcgetattr(fd_, &line) != 0) return;
  if (!SetLineConfig(*config, line)) return;
  tcsetattr(fd_, TCSANOW, &line);
}

PosixSerialDevice::WaitResult PosixSerialDevice::WaitReady(short events, int timeout_ms,
                                                           const StopSignal* stop) {
  if (stop != nullptr && stop->Requested()) return WaitResult::Stopped;
  const int wake_fd = stop != nullptr ? stop->WakeFd() : -1;
  // Without a wake descriptor the stop flag is looked at between short waits.
  if (stop != nullptr && wake_fd < 0 && (timeout_ms < 0 || timeout_ms > 20)) timeout_ms = 20;

  pollfd fds[2] = {{fd_, events, 0}, {wake_fd, POLLIN, 0}};  // poll skips a negative fd
  const int ready = poll(fds, 2, timeout_ms);
  if (ready < 0) return errno == EINTR ? WaitResult::TimedOut : WaitResult::Broken;
  if (stop != nullptr && stop->Requested()) return WaitResult::Stopped;
  // Data that came before a hang-up is still read; the read then tells.
  if ((fds[0].revents & events) != 0) return WaitResult::Ready;
  if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return WaitResult::Broken;
  return WaitResult::TimedOut;
}

void PosixSerialDevice::PauseMicros(uint64_t us, const StopSignal* stop) {
  if (stop != nullptr && stop->Requested()) return;
  const timespec pause{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
  if (stop == nullptr) {
    nanosleep(&pause, nullptr);
  } else if (stop->WakeFd() < 0) {
    stop->WaitFor(std::chrono::milliseconds(us / 1000 + 1), [] { return false; });
  } else {
    pollfd wake{stop->WakeFd(), POLLIN, 0};
    ppoll(&wake, 1, &pause, nullptr);
  }
}

void PosixSerialDevice::WaitOut(uint64_t timeout_ms, const StopSignal* stop) {
  const Deadline deadline(timeout_ms);
  while (!deadline.Passed()) {
    if (stop != nullptr && stop->Requested()) return;
    const int wait_ms = deadline.PollMs();
    if (stop != nullptr && stop->WakeFd() < 0) {
      stop->WaitFor(std::chrono::milliseconds(wait_ms < 0 ? 1000 : wait_ms), [] { return false; });
      continue;
    }
    pollfd wake{stop != nullptr ? stop->WakeFd() : -1, POLLIN, 0};
    poll(&wake, 1, wait_ms);
  }
}

bool PosixSerialDevice::FillPending(const StopSignal* stop) {
  const uint64_t timeout_ms = timeouts_.ReadTotalMs(1);
  if (fd_ < 0) {
    WaitOut(timeout_ms, stop);
    return false;
  }
  const Deadline deadline(timeout_ms);
  while (!deadline.Passed()) {
    switch (WaitReady(POLLIN, deadline.PollMs(), stop)) {
      case WaitResult::Stopped: return false;
      case WaitResult::TimedOut: continue;
      case WaitResult::Broken: WaitOut(deadline.RemainingMs(), stop); return false;
      case WaitResult::Ready: break;
    }
    uint8_t buffer[4096];
    const ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      pending_.assign(buffer, buffer + count);
      pending_pos_ = 0;
      return true;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Nothing after the descriptor said there was (end of file) or an error:
    // the device has hung up or gone away.
    WaitOut(deadline.RemainingMs(), stop);
    return false;
  }
  return false;
}

bool PosixSerialDevice::ReadByte(uint8_t& byte, const StopSignal* stop) {
  if (stop != nullptr && stop->Requested()) return false;
  if (pending_pos_ >= pending_.size() && !FillPending(stop)) return false;
  byte = pending_[pending_pos_++];
  return true;
}

void PosixSerialDevice::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  if (fd_ < 0) return;
  size_t done = 0;
  while (done < count) {
    if (stop != nullptr && stop->Requested()) return;
    const ssize_t written = write(fd_, data + done, count - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      // The output buffer is full: wait for room, however long the line takes.
      const WaitResult result = WaitReady(POLLOUT, -1, stop);
      if (result == WaitResult::Stopped || result == WaitResult::Broken) return;
      continue;
    }
    return;  // the device failed; the caller learns of it from the missing reply
  }
  WaitUntilSent(stop);
}

void PosixSerialDevice::WaitUntilSent(const StopSignal* stop) {
  // tcdrain() would not end on a stop, so the queue is watched instead.
  for (;;) {
    if (stop != nullptr && stop->Requested()) return;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return;
    if (queued <= 0) {
      // The driver's queue is empty; a UART may still be shifting out the
      // last bytes. Devices that cannot tell (adapters, pseudo-terminals)
      // are done here.
      unsigned int line_status = 0;
      if (ioctl(fd_, TIOCSERGETLSR, &line_status) != 0 || (line_status & TIOCSER_TEMT) != 0) return;
      queued = 1;
    }
    // Sleep about as long as the queue takes at the line's rate (10 bits a
    // byte), in steps of at most 20 ms so that the end is noticed soon. The
    // step is sized in microseconds: the two checksum bytes and the closer
    // of a frame take well under a millisecond at 115200 baud, and a whole
    // millisecond for each would cost a real line several percent of its
    // throughput.
    termios line{};
    const uint32_t rate = tcgetattr(fd_, &line) == 0 ? RateForSpeed(cfgetospeed(&line)) : 0;
    const uint64_t line_us =
        rate == 0 ? 1000 : uint64_t{static_cast<unsigned>(queued)} * 10'000'000 / rate;
    PauseMicros(std::clamp<uint64_t>(line_us, 50, 20'000), stop);
  }
}
