#pragma once

#include <string>

// Text between the program (UTF-8 everywhere) and the wide-character Win32
// calls, and the system's words for an error code.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
// "Access is denied", without the closing full stop and line break.
std::string SystemErrorText(unsigned long error);
