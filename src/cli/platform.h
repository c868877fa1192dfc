#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// What the command line needs from the system it runs on; one file per
// platform gives it (posix_platform.cpp, win32_platform.cpp).

// The program's arguments in UTF-8, the program's name first.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Sets up the standard streams before the upload: output that nobody reads
// any more must not end the program, text goes out in UTF-8, and a console
// takes the sequences that draw the bar in place where it can.
void PrepareConsole();

// Whether `stream` (stdin, stdout or stderr) is a terminal a person reads or
// types on. For an output stream: one on which the bar can be drawn in place.
bool IsTerminal(std::FILE* stream);

// Creates or empties the file named `name` (UTF-8) for writing; null, with
// errno set, when it cannot be written.
std::FILE* OpenForWriting(const std::string& name);

// The --port option's description: how port names map to this system's
// devices.
std::string PortOptionHelp();

// What a file or a device is, whatever name reaches it: a symlink, a hard
// link, "dir//name" and the name itself all give the same identity.
struct FileIdentity {
  bool device = false;  // a device node: `index` is the device it opens
  uint64_t volume = 0;  // the file system (or volume) holding the file
  uint64_t index = 0;   // the file within it (inode, file id), or the device number
  std::string name;     // a device known only by its name (Windows ports, upper case)

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `name` names (links followed); nothing when no
// such file exists or it cannot be looked at.
std::optional<FileIdentity> IdentityOfFile(const std::string& name);

// The identity of the device a port name opens ("COM1" opens /dev/ttyS0 or
// \\.\COM1, a link is followed); nothing for a network port or a name
// that opens nothing.
std::optional<FileIdentity> IdentityOfPort(const std::string& port);

// Whether the port name opens this program's controlling terminal (the
// terminal the user types on), by whichever name: /dev/tty or the
// terminal's own node.
bool IsControllingTerminal(const std::string& port);
