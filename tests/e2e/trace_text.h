#pragma once

#include <string>

// Whether the last bytes the host wrote in a trace (its " > " lines, however
// the writes cut them) are the end-of-transfer frame.
bool TraceEndsWithEndFrame(const std::string& trace);
