#pragma once

#include <string>

namespace bench {

// A private directory under the system's temporary directory for the images
// of one run; removed with everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  bool Ok() const { return !path_.empty(); }
  // The path of `name` inside the directory.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace bench
