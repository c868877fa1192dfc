#pragma once

#include <string>
#include <vector>

// What the demo of both windows shares: the simulated receiver that stands
// in for a real one, and the sample image sent to it.

// The simulator's arguments: a receiver that takes one upload after another
// at the pace of a real cable. On a pseudo-terminal, or, where there is
// none, as a network port on this machine (a free port: the first line the
// simulator writes names it).
enum class DemoLink { PseudoTerminal, Network };
std::vector<std::string> DemoSimulatorArguments(DemoLink link);

// The port named by the simulator's first line of output, or empty when
// that line names none.
std::string DemoPortFromLine(const std::string& line);

// The sample image's name and bytes: bytes that look like nothing in
// particular, the same at every run (a few seconds' upload at 115200 baud).
inline constexpr const char* kDemoImageName = "sample-map.img";
std::string DemoImageBytes();

// The status line with which the demo window waits for Send.
std::string DemoStatus(const std::string& port);
