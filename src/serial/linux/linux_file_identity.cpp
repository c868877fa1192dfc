// What a file or a port is on Linux, whatever name reaches it.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

#include "serial/network/network_port_name.h"
#include "serial/ports/file_identity.h"
#include "serial/ports/port_names.h"

namespace {

FileIdentity IdentityOf(const struct stat& info) {
  // A device node is known by the device it opens: two nodes (or a by-id
  // link and the node) for one device are one port.
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    return {true, 0, static_cast<uint64_t>(info.st_rdev), {}};
  }
  return {false, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), {}};
}

// The device number of the controlling terminal, as the kernel keeps it for
// this process (field 7 of /proc/self/stat); nothing without one.
std::optional<dev_t> ControllingTerminalDevice() {
  std::ifstream stat_file("/proc/self/stat");
  std::string text;
  std::getline(stat_file, text);
  // The command name in parentheses may hold blanks: the fields count from
  // its closing parenthesis.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  long long parent = 0, group = 0, session = 0, terminal = 0;
  if (!(fields >> state >> parent >> group >> session >> terminal) || terminal == 0) return std::nullopt;
  // tty_nr packs the major number in bits 8-15 and the minor in 0-7 and 20-31.
  const auto number = static_cast<unsigned long long>(terminal);
  return makedev((number >> 8) & 0xFFF, (number & 0xFF) | ((number >> 12) & 0xFFF00));
}

}  // namespace

std::optional<FileIdentity> IdentityOfFile(const std::string& name) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

std::optional<FileIdentity> IdentityOfPort(const std::string& port) {
  if (IsNetworkPortName(port)) return std::nullopt;
  return IdentityOfFile(DevicePathForPortName(port));
}

bool IsControllingTerminal(const std::string& port) {
  const std::optional<FileIdentity> identity = IdentityOfPort(port);
  if (!identity || !identity->device) return false;
  // /dev/tty stands for the controlling terminal of whoever opens it.
  if (identity->index == static_cast<uint64_t>(makedev(5, 0))) return true;
  const std::optional<dev_t> terminal = ControllingTerminalDevice();
  return terminal && identity->index == static_cast<uint64_t>(*terminal);
}
