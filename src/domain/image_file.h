#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "domain/image_digest.h"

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
// Why an image of `size` bytes named `name` cannot be sent (empty, or too
// large for the size frame), in the same words; empty when it can. The
// engine asks it again of the file it has opened: a map tool that truncates
// and rewrites may have emptied it since the front end's check.
std::string ImageSizeProblem(const std::string& name, uint64_t size);

// An image file opened once and read at given offsets, never through a
// shared file position: several uploads can read it at the same time, and
// every one of them gets the bytes of the file that was opened, whatever
// becomes of its name meanwhile (a new file renamed over it).
class OpenImageFile {
 public:
  // Opens a regular file (named in UTF-8) for reading, shared with other
  // readers. Null for a missing or unreadable file, a directory, a device
  // or a pipe.
  static std::shared_ptr<const OpenImageFile> Open(const std::string& name);
  ~OpenImageFile();
  OpenImageFile(const OpenImageFile&) = delete;
  OpenImageFile& operator=(const OpenImageFile&) = delete;

  // Size in bytes, taken at the open.
  uint64_t Size() const { return size_; }
  // The digest of the file's bytes, read whole at the open (a file too
  // large to send is not read).
  const ImageDigest& Digest() const { return digest_; }
  // Reads up to `count` bytes from `offset`; fewer at the end of the file
  // or on a read error.
  size_t ReadAt(uint64_t offset, uint8_t* dest, size_t count) const;
  // Whether the open file's bytes are not those the open read: read whole
  // again, they differ in number or digest. Times and permissions are no
  // change, and neither is a file replaced by a rename: the open file is
  // still the old one.
  bool ChangedSinceOpen() const;

 private:
  // The system's handle of the open file: a descriptor on POSIX, a HANDLE on
  // Windows (whose invalid value is the same -1).
  using Handle = intptr_t;
  static constexpr Handle kNoFile = -1;

  OpenImageFile(Handle handle, uint64_t size) : handle_(handle), size_(size) {}
  // Reads the file whole from its start into `digest`; the count of bytes read.
  uint64_t ReadWhole(ImageDigest& digest) const;

  // The platform's part (posix_image_file.cpp, win32_image_file.cpp).
  friend class ImageFile;
  friend std::string ImageFileProblem(const std::string& name, uint64_t& size);
  // Why `name` cannot be opened as a regular file; empty, with its size,
  // when it can.
  static std::string AccessProblem(const std::string& name, uint64_t& size);
  // A regular file's handle with its size, or kNoFile.
  static Handle OpenHandle(const std::string& name, uint64_t& size);
  static void Release(Handle handle);

  const Handle handle_;
  const uint64_t size_;
  ImageDigest digest_;  // set once, at the open
};

// The map image file while one upload sends it: read in blocks from its
// start, closed exactly once. Either a file of its own, opened by name, or
// one opened once for every upload of a run. A closed ImageFile is "no
// file".
class ImageFile {
 public:
  ImageFile() = default;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens a regular file (named in UTF-8) for reading from its start. False
  // (and closed) for a missing or unreadable file, a directory, a device or
  // a pipe.
  bool Open(const std::string& name);
  // Reads `file`, opened once for several uploads, from its start; false
  // (and closed) when there is none.
  bool Open(std::shared_ptr<const OpenImageFile> file);
  bool IsOpen() const { return file_ != nullptr; }
  // Closing a closed file does nothing.
  void Close();
  // Size in bytes, taken at the open.
  uint64_t Size() const { return file_ ? file_->Size() : 0; }
  // Reads up to `count` bytes; fewer at the end of the file or on a read
  // error.
  size_t Read(uint8_t* dest, size_t count);
  // Whether the open file's bytes differ from those its open read (this
  // upload's open or, for a shared one, the run's); reads it whole.
  bool ChangedSinceOpen() const { return file_ && file_->ChangedSinceOpen(); }
  // Whether the reads from the start have brought the whole file as its open
  // read it, and it has not grown since: what goes to the receiver is one
  // file, not a mix of the bytes before and after a rewrite.
  bool ReadAsOpened() const;

 private:
  std::shared_ptr<const OpenImageFile> file_;
  uint64_t position_ = 0;
  ImageDigest read_;  // of the bytes read so far
};
