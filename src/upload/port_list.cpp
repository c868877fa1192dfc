/*
 * Merges three sources of port names into one list without repeats; the order of the loops decides
 * which name of a device stays.
 */
#include "upload/port_list.h"

#include <set>

#include "serial/ports/port_names.h"
#include "upload/port_checks.h"
#include "upload/settings_model.h"

std::vector<std::string> ComposePortList(const std::vector<std::string>& found,
                                         const std::vector<std::string>& given) {
  std::vector<std::string> ports;
  std::set<std::string> devices;
  const auto add = [&](const std::string& name) {
    // The size is tested first, so a full list records no further keys; insert() reports false for
    // a device already listed.
    if (ports.size() < kMostListedPorts && devices.insert(PortDeviceKey(name)).second) ports.push_back(name);
  };
  for (const std::string& name : SettingsModel::DefaultPorts()) add(name);
  for (const std::string& name : found) add(name);
  for (const std::string& name : given) add(name);
  return ports;
}
