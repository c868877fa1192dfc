// The image file through the Win32 file calls, by its wide-character name so
// that any name opens whatever the system's code page.

#include <windows.h>

#include <algorithm>

#include "domain/image_file.h"
#include "serial/win32/win32_text.h"

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

std::string OpenImageFile::AccessProblem(const std::string& name, uint64_t& size) {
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

OpenImageFile::Handle OpenImageFile::OpenHandle(const std::string& name, uint64_t& size) {
  // Others may read, write, rename or delete it meanwhile, as on Linux: a
  // change is then seen by ChangedSinceOpen and the upload ends without
  // the final frame.
  const HANDLE file = CreateFileW(WideFromUtf8(name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // A folder does not open without backup semantics; a device or a pipe
  // opens, and is refused here.
  if (file == INVALID_HANDLE_VALUE) return kNoFile;
  const Handle handle = reinterpret_cast<Handle>(file);
  LARGE_INTEGER file_size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &file_size)) {
    CloseHandle(file);
    return kNoFile;
  }
  size = static_cast<uint64_t>(file_size.QuadPart);
  return handle;
}

void OpenImageFile::Release(Handle handle) { CloseHandle(AsHandle(handle)); }

size_t OpenImageFile::ReadAt(uint64_t offset, uint8_t* dest, size_t count) const {
  size_t total = 0;
  while (total < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - total, 1u << 30));
    // Positional: readers of one open file never move each other's place.
    OVERLAPPED at{};
    const uint64_t where = offset + total;
    at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), dest + total, chunk, &got, &at) || got == 0) break;
    total += got;
  }
  return total;
}
