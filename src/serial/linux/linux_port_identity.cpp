#include "serial/ports/port_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "serial/linux/linux_port_names.h"
#include "serial/ports/name_text.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kById = "/dev/serial/by-id/";

// The chip names of the 8250 driver's port types that a PC has had on board.
std::string UartName(uint64_t type) {
  switch (type) {
    case 1: return "8250";
    case 2: return "16450";
    case 3: return "16550";
    case 4: return "16550A";
    case 6: return "16650";
    case 7: return "16650V2";
    case 8: return "16750";
    case 9: return "16850";
    case 13: return "16C950";
    default: return "";
  }
}

// The last part of where a sysfs link leads ("ftdi_sio" for a driver link);
// empty when the link is missing or leads nowhere.
std::string LinkTargetName(const fs::path& link) {
  std::error_code error;
  const fs::path target = fs::canonical(link, error);
  return error ? std::string() : target.filename().string();
}

}  // namespace

PortIdentityReader::PortIdentityReader(std::string root) {
  std::error_code error;
  const fs::path canonical = fs::canonical(root.empty() ? "/" : root, error);
  root_ = error ? root : canonical.string();
  if (root_ == "/") root_.clear();
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

std::string PortIdentityReader::Inside(const std::string& machine_path) const {
  return root_ + machine_path;
}

std::string PortIdentityReader::AsMachineSees(const std::string& path) const {
  if (!root_.empty() && path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
      path[root_.size()] == '/') {
    return path.substr(root_.size());
  }
  return path;
}

std::vector<std::string> PortIdentityReader::ListDevices() const {
  std::vector<std::string> devices = ListSerialDevicesIn(Inside("/dev"), Inside("/sys/class/tty"));
  for (std::string& device : devices) device = AsMachineSees(device);
  return devices;
}

std::optional<std::string> PortIdentityReader::ReadAttribute(const std::string& path) const {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // sysfs attributes are at most a page long.
  std::string text(4096, '\0');
  ssize_t got = -1;
  do {
    got = read(fd, text.data(), text.size());
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got < 0) return std::nullopt;
  text.resize(static_cast<size_t>(got));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // The USB strings are the adapter's own text: a tab or a line break in one
  // would split a listing's fields.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

void PortIdentityReader::ReadUsb(const std::string& interface_dir, PortIdentity& identity) const {
  const fs::path interface(interface_dir);
  const fs::path usb_device = interface.parent_path();
  const auto read = [this](const fs::path& path) { return ReadAttribute(path.string()).value_or(""); };
  identity.vendor_id = read(usb_device / "idVendor");
  identity.product_id = read(usb_device / "idProduct");
  identity.manufacturer = read(usb_device / "manufacturer");
  identity.product = read(usb_device / "product");
  identity.serial_number = read(usb_device / "serial");
  identity.interface = read(interface / "interface");
}

PortIdentity PortIdentityReader::Identify(const std::string& name) const {
  PortIdentity identity;
  const std::string path = DevicePathForPortName(name);
  if (path.empty() || path.front() != '/') return identity;

  std::error_code error;
  const fs::path node = fs::canonical(Inside(path), error);
  if (error) return identity;  // no such node, or a by-id link left behind by an unplugged adapter
  identity.device = AsMachineSees(node.string());

  if (path.starts_with(kById)) {
    identity.by_id = path;
  } else {
    // The stable name of the same node; the first by name when there are several.
    std::vector<std::string> names;
    for (fs::directory_iterator it(Inside(std::string(kById)), error), end; !error && it != end;
         it.increment(error)) {
      std::error_code link_error;
      const fs::path target = fs::canonical(it->path(), link_error);
      if (!link_error && target == node) {
        names.push_back(it->path().filename().string());
      }
    }
    if (!names.empty()) identity.by_id = std::string(kById) + *std::min_element(names.begin(), names.end());
  }

  // The tty's class entry leads to the device behind it: the usb-serial port
  // of an adapter's driver, the USB interface itself for CDC-ACM, the pnp or
  // platform device of an on-board UART. A pseudo-terminal has none.
  const fs::path tty = fs::path(Inside("/sys/class/tty")) / node.filename();
  const fs::path device = fs::canonical(tty / "device", error);
  if (error) return identity;
  // Since Linux 6.5 a UART's tty hangs below the serial core's own port and
  // controller devices; the hardware and its driver are above them.
  fs::path hardware = device;
  std::string subsystem = LinkTargetName(hardware / "subsystem");
  for (int up = 0; up < 2 && subsystem == "serial-base"; ++up) {
    hardware = hardware.parent_path();
    subsystem = LinkTargetName(hardware / "subsystem");
  }
  identity.driver = LinkTargetName(hardware / "driver");
  if (subsystem == "usb-serial") {
    ReadUsb(device.parent_path().string(), identity);
  } else if (subsystem == "usb") {
    ReadUsb(device.string(), identity);
  } else if (const auto type = ReadAttribute((tty / "type").string())) {
    const std::optional<uint64_t> number = DecimalValue(*type);
    identity.uart_type = number ? UartName(*number) : "";
    identity.no_uart = number == 0;
  }

  // An adapter pulled out halfway leaves some fields read and the rest
  // empty: the port is gone, and so is what was read of it.
  if (!fs::exists(device, error) || !fs::exists(node, error)) {
    identity = PortIdentity{};
    identity.gone = true;
  }
  return identity;
}
