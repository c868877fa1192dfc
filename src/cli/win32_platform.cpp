// The command line's system calls on Windows.

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "cli/platform.h"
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
