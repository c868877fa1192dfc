#pragma once

#include <string>
#include <vector>

// Each port's own trace file beside the one named, for several uploads at
// once: "trace.txt" becomes "trace.txt.ttyUSB0" (the port's last name part,
// anything but letters, digits, '-' and '.' as '_'). Ports whose last parts
// look alike ("/tmp/a/gps" and "/tmp/b/gps", "rfc2217://h:7000" and
// "socket://h:7000") take their whole names instead, and a name still
// taken gets "-2", "-3", ...: distinct ports never share a file. In the
// order of `ports`.
std::vector<std::string> PortTraceNames(const std::string& trace, const std::vector<std::string>& ports);
