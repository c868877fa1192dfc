// What a file or a port is on Windows, whatever name reaches it.

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "serial/network/network_port_name.h"
#include "serial/ports/file_identity.h"
#include "serial/ports/port_names.h"
#include "serial/win32/win32_text.h"

std::optional<FileIdentity> IdentityOfFile(const std::string& name) {
  // No access asked: only the file's identity is read, and a folder opens
  // too with the backup flag.
  const HANDLE file = CreateFileW(WideFromUtf8(name).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!known) return std::nullopt;
  return FileIdentity{false, info.dwVolumeSerialNumber,
                      (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, {}};
}

std::optional<FileIdentity> IdentityOfPort(const std::string& port) {
  if (IsNetworkPortName(port)) return std::nullopt;
  // Opening a port to read its identity would take it from whoever holds it:
  // the device name it opens, case-blind as Windows compares it, stands for
  // the device ("COM3", "com3" and \\.\COM3 are one).
  std::wstring device = WideFromUtf8(DevicePathForPortName(port));
  std::transform(device.begin(), device.end(), device.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  return FileIdentity{true, 0, 0, Utf8FromWide(device)};
}

bool IsControllingTerminal(const std::string&) {
  // A console is no serial device: no port name opens it.
  return false;
}
