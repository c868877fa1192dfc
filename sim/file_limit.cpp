/*
 * Lifts the process's soft limit of open files as far as its hard limit allows, then tells whether
 * the needed number fits; on Windows it agrees at once.
 */
#include "file_limit.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace gpsupload::sim {

#ifdef _WIN32

// Winsock sockets are not counted against a per-process descriptor limit.
bool MakeRoomForFiles(std::size_t, std::string&) { return true; }

#else

bool MakeRoomForFiles(std::size_t needed, std::string& error) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;  // nothing known: let the opens tell
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    // Read back because setrlimit may have been refused: the comparison below then uses the limit
    // really in force.
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  // An exact fit is enough: with a limit of 4096, 4096 passes and 4097 is reported.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return true;
  error = "this needs about " + std::to_string(needed) + " open files, and the limit is " +
          std::to_string(limit.rlim_cur) + " (its hard limit " +
          (limit.rlim_max == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit.rlim_max)) +
          "): raise it (ulimit -n) or serve fewer receivers";
  return false;
}

#endif

}  // namespace gpsupload::sim
