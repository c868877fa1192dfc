#pragma once

#include <string>

// The port the main window selects at program start: the first of
// COM1..COM5, which its field shows. With the port search turned off and
// the list untouched, the upload goes to the port the field shows.
std::string StartPort();
