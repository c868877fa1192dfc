/*
 * Turns a registry key's string values into a sorted list of port names, and a port name into its
 * device path or an upper-case key for comparing.
 */
#include "serial/win32/win32_port_names.h"

#include <algorithm>

#include "serial/ports/name_text.h"
#include "serial/win32/win32_text.h"

std::string DevicePathForPortName(const std::string& name) { return WindowsDevicePath(name); }

std::vector<std::string> ListSerialPortsIn(HKEY root, const std::wstring& subkey) {
  std::vector<std::string> ports;
  HKEY key = nullptr;
  // A key that does not open gives an empty list, just as one without ports does.
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return ports;
  for (DWORD index = 0;; ++index) {
    wchar_t value_name[256];
    // Both sizes are set afresh each round, because RegEnumValueW overwrites them with the lengths
    // it found.
    DWORD name_length = sizeof value_name / sizeof value_name[0];
    wchar_t data[256] = {};
    DWORD data_size = sizeof data - sizeof data[0];  // room for a closing zero the value may lack
    DWORD type = 0;
    const LONG result = RegEnumValueW(key, index, value_name, &name_length, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &data_size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::string port = Utf8FromWide(std::wstring(data));
    if (!port.empty()) ports.push_back(port);
  }
  RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), NaturalNameLess);
  // unique drops only equal neighbours, so the sort has to come first: COM10, COM2, COM2 ends as
  // COM2, COM10.
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

std::vector<std::string> ListSerialDevices() {
  return ListSerialPortsIn(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM");
}

std::string PortDeviceKey(const std::string& name) {
  // Device names are case-blind: "com3" opens COM3.
  std::string key = DevicePathForPortName(name);
  for (char& c : key) c = AsciiUpper(c);
  return key;
}
