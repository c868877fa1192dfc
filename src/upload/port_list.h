#pragma once

#include <string>
#include <vector>

// The port list a search walks, as every front end shows it: COM1..COM5,
// then the serial devices found on this machine, then the ports given (on
// the command line), each device once under the first name it came by
// ("COM1" and /dev/ttyS0, a /dev/serial/by-id link and its node, "com3" and
// COM3 on Windows), and no more than the search can count.
std::vector<std::string> ComposePortList(const std::vector<std::string>& found,
                                         const std::vector<std::string>& given);
