#pragma once

#include <optional>
#include <string>
#include <vector>

// What is attached behind a serial port, as the kernel tells it in sysfs:
// for a USB adapter its IDs and strings, for an on-board UART its driver
// and chip type. Every field may be unknown (empty); nothing here opens the
// port, so reading it never raises DTR or RTS on a line.
struct PortIdentity {
  std::string device;         // the kernel's device node, "/dev/ttyUSB0"; empty: no such node
  std::string by_id;          // its stable name in /dev/serial/by-id, if udev made one
  std::string driver;         // "ftdi_sio", "cdc_acm", "serial8250", ...
  std::string vendor_id;      // USB idVendor, four hex digits
  std::string product_id;     // USB idProduct
  std::string manufacturer;   // USB strings, as the adapter reports them
  std::string product;
  std::string serial_number;
  std::string interface;      // the USB interface's own name, when it has one
  std::string uart_type;      // "16550A" for an on-board port with a UART behind it
  bool no_uart = false;       // an on-board port the driver reserves with no UART behind it
  // How long the adapter holds bytes it has received before it hands them
  // on (an FTDI driver's latency timer), in ms; empty where it cannot be read.
  std::optional<unsigned> latency_timer_ms;
  // The device went away while it was being read: nothing above is to be
  // trusted, and the port is no longer there.
  bool gone = false;

  bool IsUsb() const { return !vendor_id.empty(); }
  // What a person recognises the port by: "FTDI FT232R USB UART",
  // "16550A UART (serial)"; empty when nothing is known.
  std::string Description() const;
  // "0403:6001" for a USB adapter, empty otherwise.
  std::string VidPid() const;
};

// Reads port identities from a device tree: "/" for this machine's own, or a
// folder holding dev/ and sys/ laid out as the kernel and udev lay them out
// (the tests' fixtures). Names given and returned are as this machine would
// see them ("/dev/ttyUSB0", "COM1"), whatever the root.
class PortIdentityReader {
 public:
  explicit PortIdentityReader(std::string root = "/");
  virtual ~PortIdentityReader() = default;
  PortIdentityReader(const PortIdentityReader&) = default;
  PortIdentityReader& operator=(const PortIdentityReader&) = default;

  // The serial devices present, as ListSerialDevicesIn finds them under the
  // root: stable by-id names, USB and ACM adapters, ttyS ports with a UART.
  std::vector<std::string> ListDevices() const;

  // The identity of the port that `name` opens: "COM1" is /dev/ttyS0, a
  // by-id link is followed to its node.
  PortIdentity Identify(const std::string& name) const;

 protected:
  // One attribute file's text without its trailing white space; nothing when
  // it is missing or cannot be read. The one place that reads files, so a
  // test can make a device vanish between two reads.
  virtual std::optional<std::string> ReadAttribute(const std::string& path) const;

 private:
  std::string Inside(const std::string& machine_path) const;
  std::string AsMachineSees(const std::string& path) const;
  void ReadUsb(const std::string& interface_dir, PortIdentity& identity) const;

  std::string root_;  // canonical; empty for "/"
};
