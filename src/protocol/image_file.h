#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The map image file while it is sent: opened read-only, read in blocks,
// closed exactly once. A closed ImageFile is "no file".
class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens a regular file for reading from its start. False (and closed) for a missing or
  // unreadable file, a directory, a device or a pipe.
  bool Open(const std::string& name);
  bool IsOpen() const { return fd_ >= 0; }
  // Closing a closed file does nothing.
  void Close();
  // Size in bytes, taken at the open.
  uint64_t Size() const { return size_; }
  // Reads up to `count` bytes; fewer at the end of the file or on a read
  // error.
  size_t Read(uint8_t* dest, size_t count);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};
