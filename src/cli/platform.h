#pragma once

#include <cstdio>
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
