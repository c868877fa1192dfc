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

StartValues WindowStartValues() {
  // The bar stands a step in, as the worker leaves it between uploads.
  return {.rate_index = 0, .search_every_rate = true, .kind = MapKind::Detail, .progress = 1, .progress_range = 100};
}
