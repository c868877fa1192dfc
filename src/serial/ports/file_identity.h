#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
