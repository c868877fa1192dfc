#include "engine/image_file.h"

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
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !StampOf(fd, opened_)) {
    close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

bool ImageFile::StampOf(int fd, Stamp& stamp) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  stamp.size = info.st_size;
  stamp.modified_s = info.st_mtim.tv_sec;
  stamp.modified_ns = info.st_mtim.tv_nsec;
  stamp.changed_s = info.st_ctim.tv_sec;
  stamp.changed_ns = info.st_ctim.tv_nsec;
  stamp.links = static_cast<uint64_t>(info.st_nlink);
  return true;
}

bool ImageFile::ChangedSinceOpen() const {
  if (fd_ < 0) return false;
  Stamp now{};
  if (!StampOf(fd_, now)) return true;
  if (now.size != opened_.size || now.modified_s != opened_.modified_s ||
      now.modified_ns != opened_.modified_ns) {
    return true;
  }
  // The change time also moves when the name is unlinked or replaced by a
  // rename, which leaves the open file's bytes alone; with the link count
  // unchanged it tells of a write whose modification time was put back.
  return now.links == opened_.links &&
         (now.changed_s != opened_.changed_s || now.changed_ns != opened_.changed_ns);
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
