#pragma once

#include <string>

#include "domain/upload_event.h"

// Who reads a hint: a command line's user, who has its options, or a
// window's, who has its controls.
enum class HintReader { CommandLine, Window };

// What to try when a port did not open, in a user's words: the dialout
// group for a refused permission, what commonly holds a busy port, a name
// that is no serial port, a missing device, and the network ports' causes.
// Empty when there is nothing to add to "Cannot open port NAME" (a missing
// port that the search only tried in its turn). `port_named`: the user
// chose this port, so its absence is worth a word. What the reader can do
// is worded for the `reader`: the repair path is --repair on the command
// line and the repair box ("!") in a window.
std::string OpenFailureHint(const PortOpenFailed& failure, bool port_named, HintReader reader);

// The hint as a line of the log, under the "Cannot open port" line it
// explains.
std::string OpenFailureHintLine(const std::string& hint);
