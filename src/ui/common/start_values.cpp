#include "ui/common/start_values.h"

#include "serial/ports/port_names.h"
#include "upload/settings_model.h"

std::string StartPort() { return SettingsModel::DefaultPorts().front(); }

PortChoice StartPortChoice(const std::vector<std::string>& listed, const std::vector<std::string>& given) {
  if (given.empty()) return {StartPort(), true};
  // The list holds each device once, perhaps under another of its names.
  const std::string device = PortDeviceKey(given.back());
  for (const std::string& name : listed) {
    if (PortDeviceKey(name) == device) return {name, false};
  }
  return {given.back(), false};
}
