#include "cli/output/visible_text.h"

#include <cstdint>
#include <cstdio>

namespace {

void AppendEscaped(std::string& out, uint8_t byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

// The length of the valid UTF-8 sequence at text[at], and its code point;
// 0 when the bytes there are not one.
size_t Utf8Sequence(const std::string& text, size_t at, uint32_t& code_point) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
    min = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code_point = code_point << 6 | (byte(at + i) & 0x3Fu);
  }
  if (code_point < min || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string VisibleText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        AppendEscaped(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++at;
      continue;
    }
    uint32_t code_point = 0;
    const size_t length = Utf8Sequence(text, at, code_point);
    if (length == 0 || (code_point >= 0x80 && code_point <= 0x9F)) {
      // A C1 control is escaped byte by byte, like any other byte that
      // cannot be shown as it is.
      const size_t count = length == 0 ? 1 : length;
      for (size_t i = 0; i < count; ++i) AppendEscaped(out, static_cast<uint8_t>(text[at + i]));
      at += count;
      continue;
    }
    out.append(text, at, length);
    at += length;
  }
  return out;
}
