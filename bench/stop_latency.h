#pragma once

#include <string>

namespace bench {

// Where the worker is when Terminate comes.
enum class StopPoint {
  Read,   // a 1.5 s read: the search's query is out and the receiver is silent
  Pause,  // the handshake's pause after the upload command: the receiver never says hello
  Write,  // a write that waits: the far end of the line has stopped reading
};

// One Terminate: how long StopUpload took to return, and whether the worker
// was where the trial meant it to be.
struct StopTrial {
  std::string problem;  // empty when the trial is valid
  double milliseconds = 0;
  bool Ok() const { return problem.empty(); }
};

// Starts an upload of `image`, waits until the worker is at `point`, calls
// StopUpload and times it. `simulator` is the simulator program (the write
// trial needs none).
StopTrial MeasureStop(StopPoint point, const std::string& simulator, const std::string& image);

}  // namespace bench
