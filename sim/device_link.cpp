/*
 * Puts a symbolic link to the device at a chosen path and takes it away when the object goes.
 * Create constructs the object only after the link has been made, so the destructor never runs for
 * a failed attempt.
 */
#include "device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace gpsupload::sim {

std::unique_ptr<DeviceLink> DeviceLink::Create(const std::string& link_path,
                                               const std::string& device_path,
                                               std::string& error) {
  struct stat existing {};
  // lstat looks at the link itself, so one whose device is gone is still found. stat would report
  // nothing there, and symlink would then fail on the taken name.
  if (lstat(link_path.c_str(), &existing) == 0) {
    if (!S_ISLNK(existing.st_mode)) {
      error = link_path + " exists and is not a symbolic link";
      return nullptr;
    }
    unlink(link_path.c_str());
  }
  if (symlink(device_path.c_str(), link_path.c_str()) != 0) {
    error = "symlink " + link_path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<DeviceLink>(new DeviceLink(link_path, device_path));
}

DeviceLink::DeviceLink(std::string link_path, std::string device_path)
    : link_path_(std::move(link_path)), device_path_(std::move(device_path)) {}

DeviceLink::~DeviceLink() {
  // Only our own link goes: another run may have taken the name over since.
  std::array<char, 4096> target{};
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t length = readlink(link_path_.c_str(), target.data(), target.size() - 1);
  if (length >= 0 && device_path_ == std::string(target.data(), static_cast<std::size_t>(length))) {
    unlink(link_path_.c_str());
  }
}

}  // namespace gpsupload::sim
