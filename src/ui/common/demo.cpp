/*
 * Prepares what a demo run needs: the simulator's command line, the port read from its output, the
 * image to send and the status text.
 */
#include "ui/common/demo.h"

#include <random>

namespace {

constexpr size_t kDemoImageBytes = 256 * 1024;

}  // namespace

std::vector<std::string> DemoSimulatorArguments(DemoLink link) {
  std::vector<std::string> arguments{"--keep-running", "--pace"};
  if (link == DemoLink::Network) arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0"});
  return arguments;
}

std::string DemoPortFromLine(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r\n");
  // With nothing but blanks, first is npos, and substr from there would throw.
  if (first == std::string::npos) return "";
  const size_t last = line.find_last_not_of(" \t\r\n");
  return line.substr(first, last - first + 1);
}

std::string DemoImageBytes() {
  std::string bytes(kDemoImageBytes, '\0');
  // The fixed seed makes the bytes repeat; the C++ standard defines this generator's sequence.
  std::mt19937 generator(20040201);
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string DemoStatus(const std::string& port) { return "Demo receiver on " + port + ": press Send"; }
