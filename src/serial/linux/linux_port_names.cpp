#include "serial/linux/linux_port_names.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

#include "serial/ports/name_text.h"

namespace fs = std::filesystem;

namespace {

// "ttyUSB" followed by a number, and so on.
bool IsKernelName(std::string_view name, std::string_view stem) {
  return name.size() > stem.size() && name.substr(0, stem.size()) == stem &&
         AllDigits(name.substr(stem.size()));
}

// A ttyS node exists for every port the 8250 driver reserves; only those
// where a UART was found have a port type other than unknown. sysfs tells
// without opening the port (an open raises DTR and RTS on a real line).
bool HasUart(const std::string& dev_path, const std::string& sys_type_path) {
  std::ifstream type_file(sys_type_path);
  int type = 0;
  if (type_file >> type) return type != PORT_UNKNOWN;

  const int fd = open(dev_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  const bool has_uart = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  close(fd);
  return has_uart;
}

std::string CanonicalOrEmpty(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  return error ? std::string() : resolved.string();
}

}  // namespace

std::string DevicePathForPortName(const std::string& name) {
  const int number = ComPortNumber(name, 9999);
  if (number > 0) return "/dev/ttyS" + std::to_string(number - 1);
  // A relative path ("./gps", "links/gps") is the port its absolute path
  // names; a bare name stays as it is and opens nothing.
  if (!name.empty() && name.front() != '/' && name.find('/') != std::string::npos) {
    std::error_code error;
    const fs::path absolute = fs::absolute(name, error);
    if (!error) return absolute.lexically_normal().string();
  }
  return name;
}

std::vector<std::string> ListSerialDevicesIn(const std::string& dev_dir,
                                             const std::string& sys_tty_dir) {
  std::vector<std::string> devices;
  std::set<std::string> named_by_id;  // kernel nodes that a by-id link stands for
  std::error_code error;

  const fs::path by_id = fs::path(dev_dir) / "serial" / "by-id";
  for (fs::directory_iterator it(by_id, error), end; !error && it != end; it.increment(error)) {
    const std::string target = CanonicalOrEmpty(it->path());
    if (target.empty()) continue;  // a link left behind by an unplugged adapter
    named_by_id.insert(target);
    devices.push_back(it->path().string());
  }

  error.clear();
  for (fs::directory_iterator it(dev_dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::string path = it->path().string();
    const bool adapter = IsKernelName(name, "ttyUSB") || IsKernelName(name, "ttyACM");
    const bool uart_port = IsKernelName(name, "ttyS") &&
                           HasUart(path, (fs::path(sys_tty_dir) / name / "type").string());
    if (!adapter && !uart_port) continue;
    if (named_by_id.count(CanonicalOrEmpty(it->path())) != 0) continue;
    devices.push_back(path);
  }

  std::sort(devices.begin(), devices.end(), NaturalNameLess);
  devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
  return devices;
}

std::vector<std::string> ListSerialDevices() {
  return ListSerialDevicesIn("/dev", "/sys/class/tty");
}

std::string PortDeviceKey(const std::string& name) {
  const std::string path = DevicePathForPortName(name);
  std::error_code error;
  const auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}
