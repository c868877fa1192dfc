/*
 * Turns byte strings into wide text for display, with strict UTF-8 tried first.
 */
#include "ui/win32/display_text.h"

#include <windows.h>

std::wstring DisplayText(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length > 0) {
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
  }
  std::wstring latin1;
  // Without the unsigned step a signed char 0xE9 would widen to 0xFFE9 instead of 0x00E9.
  for (const char c : text) latin1 += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return latin1;
}

std::wstring OneLogLine(const std::string& text) {
  std::wstring line = DisplayText(text);
  for (wchar_t& c : line) {
    // CR, 0x0D, becomes 0x240D; DEL lies outside that run and has its own symbol.
    if (c < 0x20) c = static_cast<wchar_t>(0x2400 + c);
    if (c == 0x7F) c = 0x2421;
  }
  return line;
}
