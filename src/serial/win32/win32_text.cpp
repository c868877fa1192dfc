/*
 * Each conversion calls the system twice, first to measure and then to fill a string of that size;
 * error messages are fetched as wide text, trimmed, then converted.
 */
#include "serial/win32/win32_text.h"

#include <windows.h>

std::wstring WideFromUtf8(const std::string& text) {
  // The system call rejects a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  // With an explicit length the count includes no terminating null, so the string gets no stray
  // one at its end.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                      nullptr);
  return narrow;
}

std::string SystemErrorText(unsigned long error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer through this argument, hence the cast;
  // LocalFree must release it.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
  LocalFree(buffer);
  // "Access is denied.\r\n" loses \n, \r and then the full stop.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(error);
  return Utf8FromWide(text);
}
