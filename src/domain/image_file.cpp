/*
 * Checks an image file, holds it open and tells whether its content changed while it was sent.
 * OpenImageFile digests the whole file on opening; ImageFile reads it in sequence, digesting what
 * it hands out, and compares the two at the end.
 */
#include "domain/image_file.h"

#include <vector>

std::string ImageFileProblem(const std::string& name, uint64_t& size) {
  uint64_t found = 0;
  if (std::string problem = OpenImageFile::AccessProblem(name, found); !problem.empty()) return problem;
  if (std::string problem = ImageSizeProblem(name, found); !problem.empty()) return problem;
  // Written only on success: after a problem the caller's size is untouched.
  size = found;
  return {};
}

std::string ImageSizeProblem(const std::string& name, uint64_t size) {
  if (size == 0) return name + ": the file is empty (an empty image would erase the receiver's map)";
  // The size frame cannot carry it.
  if (size > kMaxImageSize) return name + ": the image is 4 GiB or more, too large to send";
  return {};
}

std::shared_ptr<const OpenImageFile> OpenImageFile::Open(const std::string& name) {
  uint64_t size = 0;
  const Handle handle = OpenHandle(name, size);
  if (handle == kNoFile) return nullptr;
  // The object owns the handle from here, so its destructor releases it even if the read below
  // throws.
  std::shared_ptr<OpenImageFile> file(new OpenImageFile(handle, size));
  // The first read of the image: what every later read is held against. A
  // file that is refused for its size is never sent, so never read.
  if (size <= kMaxImageSize) file->ReadWhole(file->digest_);
  return file;
}

OpenImageFile::~OpenImageFile() { Release(handle_); }

uint64_t OpenImageFile::ReadWhole(ImageDigest& digest) const {
  std::vector<uint8_t> chunk(64 * 1024);
  uint64_t total = 0;
  for (;;) {
    const size_t got = ReadAt(total, chunk.data(), chunk.size());
    digest.Add(chunk.data(), got);
    total += got;
    // A read short of a full chunk is taken as the end. 150000 bytes come as 65536, 65536 and
    // 18928; a file of exactly 65536 needs a second read that brings 0.
    if (got < chunk.size()) return total;
  }
}

bool OpenImageFile::ChangedSinceOpen() const {
  ImageDigest now;
  return ReadWhole(now) != size_ || !(now == digest_);
}

bool ImageFile::Open(const std::string& name) { return Open(OpenImageFile::Open(name)); }

bool ImageFile::Open(std::shared_ptr<const OpenImageFile> file) {
  // A null file replaces the earlier one too, leaving this closed.
  file_ = std::move(file);
  position_ = 0;
  read_ = ImageDigest();
  return file_ != nullptr;
}

void ImageFile::Close() {
  file_.reset();
  position_ = 0;
  read_ = ImageDigest();
}

size_t ImageFile::Read(uint8_t* dest, size_t count) {
  if (!file_) return 0;
  const size_t got = file_->ReadAt(position_, dest, count);
  read_.Add(dest, got);
  position_ += got;
  return got;
}

bool ImageFile::ReadAsOpened() const {
  // True only after Read has gone through the whole image: stopping early fails on the position,
  // altered bytes on the digest.
  if (!file_ || position_ != file_->Size() || !(read_ == file_->Digest())) return false;
  uint8_t beyond = 0;
  // A file that grew still matches in size and digest up to here, so one byte past the end is
  // tried.
  return file_->ReadAt(position_, &beyond, 1) == 0;
}
