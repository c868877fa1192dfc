#pragma once

#include "line.h"

namespace gpsupload::sim {

// The end asked for from outside: SIGTERM, SIGINT or SIGHUP on Linux, Ctrl-C, Ctrl-Break
// or the console's close on Windows. Installed once; a run then ends cleanly (the
// --link removed, a summary line printed).
class StopSignal {
 public:
  // False when it cannot be installed.
  bool Install();
  // A handle that becomes readable on a stop (Linux); kNoHandle where there is none.
  IoHandle Handle() const { return handle_; }
  // Whether a stop came (for Windows, where nothing can be waited on).
  static bool Requested();

 private:
  IoHandle handle_ = kNoHandle;
};

}  // namespace gpsupload::sim
