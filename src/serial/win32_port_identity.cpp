#include "serial/port_identity.h"

#include "serial/port_names.h"

// Windows keeps no sysfs: a port is known by its name and the device it
// opens, and what stands behind it stays unknown (empty).

PortIdentityReader::PortIdentityReader(std::string root) : root_(std::move(root)) {}

std::vector<std::string> PortIdentityReader::ListDevices() const { return ListSerialDevices(); }

PortIdentity PortIdentityReader::Identify(const std::string& name) const {
  PortIdentity identity;
  identity.device = DevicePathForPortName(name);
  return identity;
}

std::optional<std::string> PortIdentityReader::ReadAttribute(const std::string&) const {
  return std::nullopt;
}
