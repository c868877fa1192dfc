// The command line's system calls on POSIX.

#include <signal.h>
#include <unistd.h>


#include "cli/platform.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

void PrepareConsole() {
  // Output that nobody reads any more (a pager quit, `| head`) must not kill
  // an upload halfway: the receiver would be left without its end frame.
  signal(SIGPIPE, SIG_IGN);
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

std::FILE* OpenForWriting(const std::string& name) { return std::fopen(name.c_str(), "we"); }

std::string PortOptionHelp() {
  return "port name (COM1..COM5 are /dev/ttyS0..4; a path such as /dev/ttyUSB0 is used as it "
         "stands; rfc2217://HOST:PORT or socket://HOST:PORT is a serial port server on "
         "another machine), or auto to search every listed port";
}
