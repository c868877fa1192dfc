#pragma once

#include <string>

#include "domain/upload_event.h"

// What to try when a port did not open, in a user's words: the dialout
// group for a refused permission, what commonly holds a busy port, a name
// that is no serial port, a missing device, and the network ports' causes.
// Empty when there is nothing to add to "Cannot open port NAME" (a missing
// port that the search only tried in its turn). `port_named`: the user
// chose this port, so its absence is worth a word.
std::string OpenFailureHint(const PortOpenFailed& failure, bool port_named);
