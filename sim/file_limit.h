#pragma once

#include <cstddef>
#include <string>

namespace gpsupload::sim {

// Raises the soft limit of open files to the hard one, so many receivers' lines fit.
// False, with the reason in `error`, when `needed` is still more than it allows.
bool MakeRoomForFiles(std::size_t needed, std::string& error);

}  // namespace gpsupload::sim
