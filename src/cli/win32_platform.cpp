// The command line's system calls on Windows.

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "cli/platform.h"
#include "serial/win32_text.h"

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

std::string ImageFileProblem(const std::string& name, uint64_t& size) {
  // Opened as the upload will open it (backup semantics only so that a
  // folder opens too, and is told apart).
  const HANDLE file = CreateFileW(WideFromUtf8(name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return name + ": " + SystemErrorText(GetLastError());
  const bool on_disk = GetFileType(file) == FILE_TYPE_DISK;
  FILE_BASIC_INFO basic{};
  const bool folder = on_disk && GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
                      (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  LARGE_INTEGER file_size{};
  const bool regular = on_disk && !folder && GetFileSizeEx(file, &file_size);
  CloseHandle(file);
  if (folder) return name + ": is a directory";
  if (!regular) return name + ": not a regular file";
  size = static_cast<uint64_t>(file_size.QuadPart);
  return {};
}

std::string PortOptionHelp() {
  return "port name (COM1..COM256, or a device name such as \\\\.\\CNCA0), or auto to search every "
         "listed port";
}
