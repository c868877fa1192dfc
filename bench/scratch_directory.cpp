/*
 * Creates a uniquely named directory and removes it in the destructor; an empty `path_` marks a
 * failed creation.
 */
#include "scratch_directory.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace bench {

ScratchDirectory::ScratchDirectory() {
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "gpsupload-bench.XXXXXX").string();
  if (error) return;
  // mkdtemp writes the final name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) != nullptr) path_ = name.data();
}

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Check Ok() first: with an empty `path_` this names a file in the root directory.
std::string ScratchDirectory::File(const std::string& name) const { return path_ + "/" + name; }

}  // namespace bench
