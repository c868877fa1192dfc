#include "domain/image_file.h"

std::string ImageFileProblem(const std::string& name, uint64_t& size) {
  uint64_t found = 0;
  if (std::string problem = OpenImageFile::AccessProblem(name, found); !problem.empty()) return problem;
  if (std::string problem = ImageSizeProblem(name, found); !problem.empty()) return problem;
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
  Stamp stamp{};
  const Handle handle = OpenHandle(name, size, stamp);
  if (handle == kNoFile) return nullptr;
  return std::shared_ptr<const OpenImageFile>(new OpenImageFile(handle, size, stamp));
}

OpenImageFile::~OpenImageFile() { Release(handle_); }

bool OpenImageFile::ChangedSinceOpen() const {
  Stamp now{};
  if (!StampOf(handle_, now)) return true;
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

bool ImageFile::Open(const std::string& name) { return Open(OpenImageFile::Open(name)); }

bool ImageFile::Open(std::shared_ptr<const OpenImageFile> file) {
  file_ = std::move(file);
  position_ = 0;
  return file_ != nullptr;
}

void ImageFile::Close() {
  file_.reset();
  position_ = 0;
}

size_t ImageFile::Read(uint8_t* dest, size_t count) {
  if (!file_) return 0;
  const size_t got = file_->ReadAt(position_, dest, count);
  position_ += got;
  return got;
}
