// The driver lab's rate switch, through this system's own serial device:
// 256 bytes written at 4800 baud, the wait until sent, and the switch to
// 115200 at once, as the handshake does it. The far end (the host's
// pseudo-terminal) tells at which rate each byte reached it.
//
// Besides, a watcher on a second descriptor of the same port asks the
// driver what the device asks it (its output queue, its "transmitter
// empty") every millisecond from the end of the write to the switch, so
// that the lab says what the driver knew while the device waited. Times
// are counted from the start of the write.
//   rate-switch-probe PORT
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/system_serial_device.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double MsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// What the driver said while the device waited.
struct DriverWatch {
  std::optional<double> queue_empty_ms;  // TIOCOUTQ first read 0
  bool lsr_answered = false;             // TIOCSERGETLSR answered at all
  std::optional<double> temt_ms;         // "transmitter empty" first read set
};

const char* ResultName(LineResult result) {
  switch (result) {
    case LineResult::Done: return "done";
    case LineResult::TimedOut: return "timed-out";
    case LineResult::Refused: return "refused";
    case LineResult::Stopped: return "stopped";
    case LineResult::Broken: return "broken";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rate-switch-probe PORT\n");
    return 2;
  }
  const char* port = argv[1];
  const auto device = MakeSystemSerialDevice();
  if (!device->Open(port, nullptr)) {
    std::printf("open failed: %s\n", device->LastOpenError().c_str());
    return 1;
  }
  const LineConfig slow{4800, 8, LineConfig::Parity::None, 1};
  const LineConfig fast{115200, 8, LineConfig::Parity::None, 1};
  if (device->Configure(slow, nullptr) != LineResult::Done) {
    std::printf("4800 refused\n");
    return 1;
  }
  // The guest runs as root: the device's exclusive mode does not keep this
  // second descriptor out, and it changes nothing on the line.
  const int watch_fd = open(port, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (watch_fd < 0) {
    std::perror("watcher open");
    return 1;
  }

  std::vector<uint8_t> bytes(256);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  DriverWatch watch;
  std::atomic<bool> switching{false};
  const auto start = SteadyClock::now();
  const LineResult wrote = device->Write(bytes.data(), bytes.size(), nullptr);
  // Watched from when the driver has the bytes: before, its queue is empty.
  std::thread watcher([&] {
    do {
      const auto now = SteadyClock::now();
      int queued = -1;
      if (!watch.queue_empty_ms && ioctl(watch_fd, TIOCOUTQ, &queued) == 0 && queued == 0) {
        watch.queue_empty_ms = MsBetween(start, now);
      }
      unsigned int status = 0;
      if (ioctl(watch_fd, TIOCSERGETLSR, &status) == 0) {
        watch.lsr_answered = true;
        if (!watch.temt_ms && (status & TIOCSER_TEMT) != 0) watch.temt_ms = MsBetween(start, now);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (!switching.load());
  });
  const LineResult waited = device->WaitUntilSent(nullptr);
  const auto waited_at = SteadyClock::now();
  switching = true;
  const LineResult switched = device->Configure(fast, nullptr);
  watcher.join();

  std::printf("write %s wait %s after %.1f ms switch %s\n", ResultName(wrote), ResultName(waited),
              MsBetween(start, waited_at), ResultName(switched));
  const auto at = [](const std::optional<double>& ms) {
    char text[32] = "never";
    if (ms) std::snprintf(text, sizeof text, "at %.1f ms", *ms);
    return std::string(text);
  };
  std::printf("driver queue empty %s, transmitter empty %s\n", at(watch.queue_empty_ms).c_str(),
              watch.lsr_answered ? at(watch.temt_ms).c_str() : "not answered");
  std::fflush(stdout);
  // Whatever an adapter still held goes out at the new rate while the port
  // stays open, where the far end can count it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  close(watch_fd);
  device->Close();
  return wrote == LineResult::Done && waited == LineResult::Done && switched == LineResult::Done ? 0 : 1;
}
