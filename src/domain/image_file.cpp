#include "domain/image_file.h"

std::string ImageFileProblem(const std::string& name, uint64_t& size) {
  uint64_t found = 0;
  if (std::string problem = ImageFile::AccessProblem(name, found); !problem.empty()) return problem;
  if (found == 0) return name + ": the file is empty (an empty image would erase the receiver's map)";
  // The size frame cannot carry it.
  if (found > kMaxImageSize) return name + ": the image is 4 GiB or more, too large to send";
  size = found;
  return {};
}

ImageFile::~ImageFile() { Close(); }

bool ImageFile::ChangedSinceOpen() const {
  if (handle_ == kNoFile) return false;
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

void ImageFile::Close() {
  if (handle_ == kNoFile) return;
  Release(handle_);
  handle_ = kNoFile;
  size_ = 0;
}
