#pragma once

#include <filesystem>
#include <map>
#include <string>

// A small stand-in for a machine's /dev and /sys under a folder of its own,
// laid out as the kernel and udev lay them out: relative links from the tty
// class to the device, from a device to its subsystem and driver, and from
// /dev/serial/by-id to the node. Device nodes are empty files. Removed with
// the folder when the object goes.
class DeviceTree {
 public:
  // A fresh folder in the temporary directory, named after `tag` and the process.
  explicit DeviceTree(const std::string& tag);
  ~DeviceTree();
  DeviceTree(const DeviceTree&) = delete;
  DeviceTree& operator=(const DeviceTree&) = delete;

  const std::filesystem::path& Root() const { return root_; }

  struct Usb {
    std::string port;       // "1-2": where on the bus the adapter sits
    std::string driver;     // "ftdi_sio", "pl2303", "cp210x", "cdc_acm"
    std::string vendor_id;  // "0403"
    std::string product_id;
    // idVendor and the rest are written from the fields above; these are
    // written as they stand ("manufacturer", "product", "serial", ...).
    std::map<std::string, std::string> device_attributes;
    std::string interface_name;  // the interface's own string; none when empty
    std::string by_id;           // the name udev gives it; none when empty
  };

  // A USB serial adapter served by a usb-serial driver (ttyUSBn) or by
  // cdc_acm (ttyACMn, the interface itself is the tty's device).
  void AddUsb(const std::string& kernel_name, const Usb& usb);
  // An on-board port of the 8250 driver: a pnp device (driver "serial") or
  // one the platform device reserves (driver "serial8250"); `type` 0 is no UART.
  // With `serial_base`, as from Linux 6.5 on: the serial core's controller
  // and port devices stand between the hardware and the tty.
  void AddUart(const std::string& kernel_name, bool pnp, int type, bool serial_base = false);
  // Unplugs: the node, the by-id links to it, the class entry and the device.
  void Remove(const std::string& kernel_name);

  // The directory of the USB device (idVendor and the other strings) behind a tty.
  std::filesystem::path UsbDeviceDir(const std::string& port) const;

 private:
  void Link(const std::filesystem::path& link, const std::filesystem::path& target) const;
  void Write(const std::filesystem::path& file, const std::string& text) const;

  std::filesystem::path root_;
  std::map<std::string, std::filesystem::path> devices_;  // kernel name: the dir to remove
};
