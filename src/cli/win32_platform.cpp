// The command line's system calls on Windows.

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cwctype>

#include "cli/platform.h"
#include "serial/network/network_port_name.h"
#include "serial/ports/port_names.h"
#include "serial/win32/win32_text.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // The wide command line has every character; argv only those of the
  // system's code page.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

HANDLE HandleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// Whether `stream` is a console that takes the sequences that move the
// cursor: the bar is drawn with them.
bool DrawsInPlace(std::FILE* stream) {
  DWORD mode = 0;
  return GetConsoleMode(HandleOf(stream), &mode) != 0 && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

void PrepareConsole() {
  // The log's texts and file names are UTF-8.
  SetConsoleOutputCP(CP_UTF8);
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    // Consoles older than Windows 10 refuse the sequences; their output is
    // then written as plain lines, as into a file.
    if (IsConsole(handle) && GetConsoleMode(handle, &mode)) {
      SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
}

bool IsTerminal(std::FILE* stream) {
  if (stream == stdin) return IsConsole(HandleOf(stream));
  return DrawsInPlace(stream);
}

std::FILE* OpenForWriting(const std::string& name) {
  // Not inherited: the trace and log belong to this program alone.
  return _wfopen(WideFromUtf8(name).c_str(), L"wN");
}

std::string PortOptionHelp() {
  return "port name (COM1..COM256, or a device name such as \\\\.\\CNCA0), or auto to search every "
         "listed port";
}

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
