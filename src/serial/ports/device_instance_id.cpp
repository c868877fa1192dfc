#include "serial/ports/device_instance_id.h"

#include <string>
#include <vector>

#include "serial/ports/name_text.h"

namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// "VID_0403" -> "0403", lower case as sysfs has it; empty unless four hex digits.
std::string HexId(std::string_view field, std::string_view prefix) {
  if (!StartsWithNoCase(field, prefix) || field.size() != prefix.size() + 4) return {};
  std::string id;
  for (char c : field.substr(prefix.size())) {
    if (!IsHexDigit(c)) return {};
    id += AsciiLower(c);
  }
  return id;
}

}  // namespace

void ReadDeviceInstanceId(std::string_view instance_id, PortIdentity& identity) {
  const std::vector<std::string_view> parts = Split(instance_id, '\\');
  if (parts.size() != 3) return;
  const bool usb = StartsWithNoCase(parts[0], "USB");
  const bool ftdi_bus = StartsWithNoCase(parts[0], "FTDIBUS");
  if (!usb && !ftdi_bus) return;
  const std::vector<std::string_view> ids = Split(parts[1], usb ? '&' : '+');
  if (ids.size() < 2) return;
  const std::string vendor = HexId(ids[0], "VID_");
  const std::string product = HexId(ids[1], "PID_");
  if (vendor.empty() || product.empty()) return;
  identity.vendor_id = vendor;
  identity.product_id = product;
  if (usb) {
    // An interface of a composite device, or an ID with '&' in its last
    // part, carries a number Windows made up, not the device's own.
    if (ids.size() == 2 && parts[2].find('&') == std::string_view::npos) {
      identity.serial_number = std::string(parts[2]);
    }
  } else if (ids.size() >= 3) {
    identity.serial_number = std::string(ids[2]);
  }
}
