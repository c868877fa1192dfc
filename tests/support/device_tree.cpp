/*
 * Builds a miniature /sys and /dev on disk, in which an added tty gets a device directory, a class
 * entry and a node, joined by relative symlinks. AddUsb and AddUart lay these out through Link and
 * Write, which make missing parent folders themselves. Both note in devices_ the directory that
 * Remove deletes later. Adding a name again without a Remove in between throws, because its links
 * already exist.
 */
#include "support/device_tree.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kUsbBus = "sys/devices/pci0000:00/0000:00:14.0/usb1";

}  // namespace

// The process number keeps test processes that run side by side apart. A folder left by an earlier
// process with the same number is cleared first.
DeviceTree::DeviceTree(const std::string& tag)
    : root_(fs::temp_directory_path() / (tag + "_" + std::to_string(getpid()))) {
  fs::remove_all(root_);
  fs::create_directories(root_ / "dev");
  fs::create_directories(root_ / "sys/class/tty");
  for (const char* bus : {"usb", "usb-serial", "pnp", "platform"}) {
    fs::create_directories(root_ / "sys/bus" / bus / "drivers");
  }
}

DeviceTree::~DeviceTree() {
  // With an error_code a failed removal does not throw out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void DeviceTree::Link(const fs::path& link, const fs::path& target) const {
  fs::create_directories(link.parent_path());
  // The target is stored relative to the link's own folder: sys/class/tty/ttyUSB0 points to
  // ../../devices/..., which stays inside the tree.
  fs::create_symlink(fs::relative(target, link.parent_path()), link);
}

void DeviceTree::Write(const fs::path& file, const std::string& text) const {
  fs::create_directories(file.parent_path());
  std::ofstream out(file);
  out << text << "\n";
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

fs::path DeviceTree::UsbDeviceDir(const std::string& port) const { return root_ / kUsbBus / port; }

void DeviceTree::AddUsb(const std::string& kernel_name, const Usb& usb) {
  const fs::path device = UsbDeviceDir(usb.port);
  // Configuration 1, interface 0 of the device: port "1-2" gives 1-2/1-2:1.0.
  const fs::path interface = device / (usb.port + ":1.0");
  Write(device / "idVendor", usb.vendor_id);
  Write(device / "idProduct", usb.product_id);
  // A cdc_acm device has a control and a data interface, hence two. The number is padded to two
  // characters, so a reader has to cope with the leading space.
  Write(device / "bNumInterfaces", usb.driver == "cdc_acm" ? " 2" : " 1");
  for (const auto& [name, text] : usb.device_attributes) Write(device / name, text);
  Write(interface / "bInterfaceNumber", "00");
  if (!usb.interface_name.empty()) Write(interface / "interface", usb.interface_name);

  const fs::path usb_driver = root_ / "sys/bus/usb/drivers" / usb.driver;
  fs::create_directories(usb_driver);
  Link(interface / "subsystem", root_ / "sys/bus/usb");
  Link(interface / "driver", usb_driver);

  fs::path tty_device = interface;
  if (usb.driver != "cdc_acm") {
    // A usb-serial driver adds a port device between the interface and the tty.
    tty_device = interface / kernel_name;
    const fs::path serial_driver = root_ / "sys/bus/usb-serial/drivers" / usb.driver;
    fs::create_directories(serial_driver);
    Link(tty_device / "subsystem", root_ / "sys/bus/usb-serial");
    Link(tty_device / "driver", serial_driver);
  }
  const fs::path tty = tty_device / "tty" / kernel_name;
  Write(tty / "dev", "188:0");
  Link(tty / "device", tty_device);
  Link(root_ / "sys/class/tty" / kernel_name, tty);

  std::ofstream(root_ / "dev" / kernel_name).put('\0');
  if (!usb.by_id.empty()) Link(root_ / "dev/serial/by-id" / usb.by_id, root_ / "dev" / kernel_name);
  // The whole USB device goes on Remove, not just its tty, as when an adapter is pulled out.
  devices_[kernel_name] = device;
}

void DeviceTree::AddUart(const std::string& kernel_name, bool pnp, int type, bool serial_base) {
  const fs::path device = pnp ? root_ / "sys/devices/pnp0/00:04" : root_ / "sys/devices/platform/serial8250";
  const std::string bus = pnp ? "pnp" : "platform";
  const std::string driver = pnp ? "serial" : "serial8250";
  fs::create_directories(root_ / "sys/bus" / bus / "drivers" / driver);
  // Several platform ports share the one serial8250 directory, so its links are made for the first
  // port and kept for the later ones.
  if (!fs::is_symlink(device / "subsystem")) {
    Link(device / "subsystem", root_ / "sys/bus" / bus);
    Link(device / "driver", root_ / "sys/bus" / bus / "drivers" / driver);
  }
  if (pnp) Write(device / "id", "PNP0501");
  fs::path tty_device = device;
  if (serial_base) {
    const fs::path core = root_ / "sys/bus/serial-base";
    fs::create_directories(core / "drivers/ctrl");
    fs::create_directories(core / "drivers/port");
    // The names grow by suffixes: device 00:04 gets the controller 00:04:0 and below it the port
    // 00:04:0.0.
    const fs::path ctrl = device / (device.filename().string() + ":0");
    tty_device = ctrl / (ctrl.filename().string() + ".0");
    Link(ctrl / "subsystem", core);
    Link(ctrl / "driver", core / "drivers/ctrl");
    Link(tty_device / "subsystem", core);
    Link(tty_device / "driver", core / "drivers/port");
  }
  const fs::path tty = tty_device / "tty" / kernel_name;
  Write(tty / "type", std::to_string(type));
  Link(tty / "device", tty_device);
  Link(root_ / "sys/class/tty" / kernel_name, tty);
  std::ofstream(root_ / "dev" / kernel_name).put('\0');
  // Just the tty directory is noted, since the device above it may serve other ports.
  devices_[kernel_name] = tty;
}

void DeviceTree::Remove(const std::string& kernel_name) {
  const fs::path node = root_ / "dev" / kernel_name;
  std::vector<fs::path> links;
  std::error_code error;
  // Without a by-id folder the iterator reports an error and equals the end, so the loop does not
  // run. Links are collected first and removed afterwards, so the folder does not change while it
  // is being read.
  for (fs::directory_iterator it(root_ / "dev/serial/by-id", error), end; !error && it != end;
       it.increment(error)) {
    if (fs::read_symlink(it->path()).filename() == kernel_name) links.push_back(it->path());
  }
  for (const fs::path& link : links) fs::remove(link);
  fs::remove(node);
  fs::remove(root_ / "sys/class/tty" / kernel_name);
  const auto device = devices_.find(kernel_name);
  if (device != devices_.end()) {
    fs::remove_all(device->second);
    devices_.erase(device);
  }
}
