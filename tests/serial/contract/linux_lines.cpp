// The Linux device's far end for the contract suite: a pseudo-terminal's
// master, drained on a thread of its own while it reads.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "serial/linux/linux_serial_device.h"
#include "contract_line.h"

namespace {

class PtyLine : public ContractLine {
 public:
  PtyLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) == 0) slave_path_ = name;
    drain_ = std::thread([this] { Drain(); });
  }
  ~PtyLine() override {
    device_.Close();
    StopReading();
    if (master_ >= 0) close(master_);
  }

  SerialDevice& Device() override { return device_; }
  bool Open(uint32_t rate) override {
    return !slave_path_.empty() && device_.Open(slave_path_, nullptr) &&
           device_.Configure({rate, 8, LineConfig::Parity::None, 1}, nullptr) == LineResult::Done;
  }
  bool Send(const std::vector<uint8_t>& bytes) override {
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void StopReading() override {
    reading_ = false;
    if (drain_.joinable()) drain_.join();
  }
  void HangUp() override {
    StopReading();
    close(master_);  // the slave reports a hang-up and EIO from now on
    master_ = -1;
  }
  // No termios setting for it.
  uint32_t RefusedRate() const override { return 14400; }

 private:
  void Drain() {
    while (reading_) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 5) <= 0 || (fd.revents & POLLIN) == 0) continue;
      uint8_t buffer[4096];
      if (read(master_, buffer, sizeof buffer) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  int master_ = -1;
  std::string slave_path_;
  LinuxSerialDevice device_;
  std::atomic<bool> reading_{true};
  std::thread drain_;
};

}  // namespace

std::vector<ContractBackend> SystemContractBackends() {
  return {{"linux-pty", [] { return std::make_unique<PtyLine>(); }}};
}
