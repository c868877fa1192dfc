#pragma once

#include <string>

// The upload's texts are bytes: UTF-8 when they are valid UTF-8 (port
// names), otherwise one character per byte (a receiver's raw reply).
std::wstring DisplayText(const std::string& text);

// The same as one line of the log whatever bytes it carries: control bytes
// show as their visible symbols, so a CR or LF in a reply cannot split it.
std::wstring OneLogLine(const std::string& text);
