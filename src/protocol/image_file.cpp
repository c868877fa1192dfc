#include "protocol/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

ImageFile::~ImageFile() { Close(); }

bool ImageFile::Open(const std::string& name) {
  Close();
  // Non-blocking, so that naming a pipe or a device cannot hang the upload
  // before the type check below refuses it.
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

void ImageFile::Close() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  size_ = 0;
}

size_t ImageFile::Read(uint8_t* dest, size_t count) {
  if (fd_ < 0) return 0;
  size_t total = 0;
  while (total < count) {
    const ssize_t got = read(fd_, dest + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}
