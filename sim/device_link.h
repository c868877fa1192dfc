#pragma once

#include <memory>
#include <string>

namespace gpsupload::sim {

// A symbolic link to the simulator's device under a name of the user's choice, so that
// name can be given as the port. It is removed when this object goes.
class DeviceLink {
 public:
  // Replaces a symbolic link already at `link_path` (left by an earlier run); refuses
  // to replace anything else.
  static std::unique_ptr<DeviceLink> Create(const std::string& link_path,
                                            const std::string& device_path, std::string& error);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

 private:
  DeviceLink(std::string link_path, std::string device_path);

  std::string link_path_;
  std::string device_path_;
};

}  // namespace gpsupload::sim
