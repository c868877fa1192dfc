#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The search counts the ports it tries in 8 bits: no port list holds more.
inline constexpr size_t kMostListedPorts = 255;

// Why an upload cannot go through `ports` (the ports its search would try,
// or the one port named), or empty when it can. A raw TCP port (socket://)
// has no line control: the search for the receiver's rate and the switch to
// 115200 baud would never reach the far line. The repair path changes no
// rate and may use such a port: callers leave its port out.
std::string RawSocketRefusal(const std::vector<std::string>& ports);

// A port that is the terminal this program runs on (/dev/tty or the
// terminal's own node): opening it would lock the user's terminal and
// leave it raw. `option` names where the ports came from ("--port").
std::string TerminalPortRefusal(const std::vector<std::string>& ports, const std::string& option);

// One device named twice (a symlink and its target, a by-id name and its
// node, "dir//tty"): two uploads cannot share one port.
std::string SameDevicePortRefusal(const std::vector<std::string>& ports, const std::string& option);

// Both of the above, the terminal first: the ports of uploads that run at
// once.
std::string PortRefusal(const std::vector<std::string>& ports, const std::string& option);
