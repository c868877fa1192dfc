#pragma once

#include <string>

// `text` as it may reach a terminal: control bytes (C0, DEL, and the C1
// range that some terminals obey as escape sequences) and bytes that are not
// valid UTF-8 are shown as \xNN, so a file name, a port name or what a
// receiver sends cannot change the terminal's state. Valid UTF-8 otherwise
// stays as it is.
std::string VisibleText(const std::string& text);
