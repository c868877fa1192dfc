#pragma once

#include <string>
#include <vector>

// What the command line refuses once the options are read, before any file
// is written and any port opens: each check gives the one-line reason, or
// nothing when the run may go on.

// An output file of the run: the trace or the log, or one port's trace.
struct OutputFile {
  std::string what;  // "trace", "log"
  std::string name;  // as given; "-" (standard error) is never refused
};

// An output that is the image file or the device of one of `ports` (by
// identity: the same file under another name, a hard link, a symlink, a
// port's link and its /dev/pts name), or two outputs that are one file:
// writing them would overwrite the map the receivers get, put text on a
// receiver's line, or have one record overwrite another.
std::string OutputFileRefusal(const std::string& image, const std::vector<OutputFile>& outputs,
                              const std::vector<std::string>& ports);
