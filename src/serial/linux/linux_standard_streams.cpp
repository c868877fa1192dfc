#include "serial/runtime/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool HoldStandardStreams() {
  for (int stream = 0; stream <= 2; ++stream) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number: this one, as the lower ones are
    // open by now.
    const int null_device = open("/dev/null", stream == 0 ? O_RDONLY : O_WRONLY);
    if (null_device != stream) {
      if (null_device >= 0) close(null_device);
      return false;
    }
  }
  return true;
}
