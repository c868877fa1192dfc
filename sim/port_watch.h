#pragma once

#include <memory>
#include <string>
#include <vector>

namespace gpsupload::sim {

// Tells when the host opens and closes the simulator's device. The simulator keeps the
// slave side open itself, so the master never sees the host let go; the file system's
// notices of opens and closes do. The notice of an open comes before anything the host
// writes after it; that of a close may come before the last bytes the host wrote.
class PortWatch {
 public:
  enum class Event { kOpened, kClosed };

  static std::unique_ptr<PortWatch> Create(const std::string& device_path, std::string& error);
  ~PortWatch();
  PortWatch(const PortWatch&) = delete;
  PortWatch& operator=(const PortWatch&) = delete;

  int Fd() const { return fd_; }
  // What happened since the last call, in order; never waits.
  std::vector<Event> TakeEvents();

 private:
  explicit PortWatch(int fd) : fd_(fd) {}

  int fd_;
};

}  // namespace gpsupload::sim
