#pragma once

#include <cstddef>
#include <string>

namespace bench {

// A pseudo-terminal whose far end has stopped reading: its buffer towards
// the far end is full, so a write on the near end (the host's port) waits
// until Drain() takes the bytes away. Nothing is ever sent towards the host.
class StalledLine {
 public:
  StalledLine();
  ~StalledLine();
  StalledLine(const StalledLine&) = delete;
  StalledLine& operator=(const StalledLine&) = delete;

  // False when the pseudo-terminal could not be made or filled.
  bool Ok() const { return ok_; }
  // The device the host opens as its serial port.
  const std::string& DevicePath() const { return device_path_; }
  // Reads and drops everything waiting at the far end, making room again.
  // Safe from any thread.
  void Drain();

 private:
  // Writes on the near end until the line takes no more; `taken` grows by
  // what it took. False on an error other than a full buffer.
  bool FillOnce(size_t& taken);

  int master_fd_ = -1;
  int filler_fd_ = -1;  // our own open of the near end, used to fill the buffer
  std::string device_path_;
  bool ok_ = false;
};

}  // namespace bench
