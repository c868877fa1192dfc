#include "serial/runtime/standard_streams.h"

// A port, a socket or a file opens as a handle of its own here, never in a
// standard stream's place: nothing to hold.
bool HoldStandardStreams() { return true; }
