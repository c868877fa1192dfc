#include "serial/ports/port_identity.h"

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include "serial/ports/device_instance_id.h"
#include "serial/ports/name_text.h"
#include "serial/ports/port_names.h"
#include "serial/win32/win32_device_parameters.h"
#include "serial/win32/win32_text.h"

// Windows keeps no sysfs: what stands behind a port comes from SetupAPI, the
// devices of the Ports class, each with its port name in its device key.
// The friendly name ("USB Serial Port (COM4)") is what a Windows user knows
// the port by; the device instance ID gives a USB adapter's IDs and serial
// number. A port SetupAPI does not list (a virtual one, most of Wine's)
// keeps only its name and device.

namespace {

std::string PortNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return {};
  wchar_t data[256] = {};
  DWORD size = sizeof data - sizeof data[0];  // room for a closing zero the value may lack
  DWORD type = 0;
  const LONG result = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return {};
  return Utf8FromWide(data);
}

std::optional<unsigned> LatencyTimerOf(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<unsigned> timer = LatencyTimerIn(key);
  RegCloseKey(key);
  return timer;
}

std::string Property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
  wchar_t data[512] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, reinterpret_cast<BYTE*>(data),
                                         sizeof data - sizeof data[0], nullptr) ||
      type != REG_SZ) {
    return {};
  }
  return Utf8FromWide(data);
}

std::string InstanceId(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  wchar_t id[512] = {};
  if (!SetupDiGetDeviceInstanceIdW(devices, &device, id, sizeof id / sizeof id[0] - 1, nullptr)) return {};
  return Utf8FromWide(id);
}

}  // namespace

PortIdentityReader::PortIdentityReader(std::string root) : root_(std::move(root)) {}

std::vector<std::string> PortIdentityReader::ListDevices() const { return ListSerialDevices(); }

PortIdentity PortIdentityReader::Identify(const std::string& name) const {
  PortIdentity identity;
  identity.device = DevicePathForPortName(name);
  HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return identity;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    if (!SameNoCase(PortNameOf(devices, device), name)) continue;
    ReadDeviceInstanceId(InstanceId(devices, device), identity);
    identity.driver = Property(devices, device, SPDRP_SERVICE);
    // The friendly name already says what the port is; the maker's name
    // in front of it would say it twice.
    identity.product = Property(devices, device, SPDRP_FRIENDLYNAME);
    if (identity.product.empty()) identity.product = Property(devices, device, SPDRP_DEVICEDESC);
    // A port that is not USB ("Communications Port (COM1)") is described by
    // its driver field: the friendly name goes there too.
    if (!identity.IsUsb()) identity.driver = identity.product;
    identity.latency_timer_ms = LatencyTimerOf(devices, device);
    break;
  }
  SetupDiDestroyDeviceInfoList(devices);
  return identity;
}

std::optional<std::string> PortIdentityReader::ReadAttribute(const std::string&) const {
  return std::nullopt;
}
