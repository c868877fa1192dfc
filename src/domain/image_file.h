#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The largest image that can be sent: the legacy form's size frame carries
// the size in 32 bits. Front ends refuse a larger file before anything
// starts.
inline constexpr uint64_t kMaxImageSize = UINT32_MAX;

// Why `name` (UTF-8) is no image that can be sent, in a user's words after
// the name: missing, unreadable, a directory or some other thing than a
// regular file, empty (an empty map would replace the receiver's map with
// nothing), or too large for the size frame. Empty when it can be sent,
// with its size in `size`. Every front end asks this before any port opens.
std::string ImageFileProblem(const std::string& name, uint64_t& size);

// The map image file while it is sent: opened read-only, read in blocks,
// closed exactly once. A closed ImageFile is "no file".
class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens a regular file (named in UTF-8) for reading from its start, shared
  // with other readers. False (and closed) for a missing or unreadable file,
  // a directory, a device or a pipe.
  bool Open(const std::string& name);
  bool IsOpen() const { return handle_ != kNoFile; }
  // Closing a closed file does nothing.
  void Close();
  // Size in bytes, taken at the open.
  uint64_t Size() const { return size_; }
  // Reads up to `count` bytes; fewer at the end of the file or on a read
  // error.
  size_t Read(uint8_t* dest, size_t count);
  // Whether the open file was written to since the open: its size,
  // modification time or change time differ. A file replaced by a rename is
  // no change: the open file is still the old one.
  bool ChangedSinceOpen() const;

 private:
  struct Stamp {
    int64_t size = 0;
    int64_t modified_s = 0, modified_ns = 0;
    int64_t changed_s = 0, changed_ns = 0;
    uint64_t links = 0;
  };
  // The system's handle of the open file: a descriptor on POSIX, a HANDLE on
  // Windows (whose invalid value is the same -1).
  using Handle = intptr_t;
  static constexpr Handle kNoFile = -1;

  // The platform's part (posix_image_file.cpp, win32_image_file.cpp).
  friend std::string ImageFileProblem(const std::string& name, uint64_t& size);
  // Why `name` cannot be opened as a regular file; empty, with its size,
  // when it can.
  static std::string AccessProblem(const std::string& name, uint64_t& size);
  static bool StampOf(Handle handle, Stamp& stamp);
  static void Release(Handle handle);

  Handle handle_ = kNoFile;
  uint64_t size_ = 0;
  Stamp opened_{};
};
