#pragma once

#include <string>
#include <vector>

// Why an upload cannot go through `ports` (the ports its search would try,
// or the one port named), or empty when it can. A raw TCP port (socket://)
// has no line control: the search for the receiver's rate and the switch to
// 115200 baud would never reach the far line. The repair path changes no
// rate and may use such a port: callers leave its port out.
std::string RawSocketRefusal(const std::vector<std::string>& ports);
