// The image file through the POSIX file calls.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "domain/image_file.h"

std::string OpenImageFile::AccessProblem(const std::string& name, uint64_t& size) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) return name + ": " + std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return name + ": is a directory";
  if (!S_ISREG(info.st_mode)) return name + ": not a regular file";
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return name + ": " + std::strerror(errno);
  close(fd);
  size = static_cast<uint64_t>(info.st_size);
  return {};
}

OpenImageFile::Handle OpenImageFile::OpenHandle(const std::string& name, uint64_t& size) {
  // Non-blocking, so that naming a pipe or a device cannot hang the upload
  // before the type check below refuses it.
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return kNoFile;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return kNoFile;
  }
  // A regular file from here on: reads block as they should. Some file
  // systems (network ones, FUSE) answer a non-blocking read with EAGAIN,
  // which would pass for a file cut short.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return kNoFile;
  }
  size = static_cast<uint64_t>(info.st_size);
  return fd;
}

void OpenImageFile::Release(Handle handle) { close(static_cast<int>(handle)); }

size_t OpenImageFile::ReadAt(uint64_t offset, uint8_t* dest, size_t count) const {
  size_t total = 0;
  while (total < count) {
    // Positional: readers of one open file never move each other's place.
    const ssize_t got = pread(static_cast<int>(handle_), dest + total, count - total,
                              static_cast<off_t>(offset + total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}
