/*
 * Builds the inside of a JSON object as text: each Add appends a key and its value to `fields_`,
 * and Text puts the braces round it. A repeated key is not noticed and appears twice.
 */
#include "cli/output/json_line.h"

#include <cstdio>

std::string JsonLine::Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      // `continue` moves on to the next character, past the range check that would escape a line
      // feed twice.
      case '"': quoted += "\\\""; continue;
      case '\\': quoted += "\\\\"; continue;
      case '\n': quoted += "\\n"; continue;
      case '\r': quoted += "\\r"; continue;
      case '\t': quoted += "\\t"; continue;
      default: break;
    }
    if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

void JsonLine::Key(const std::string& key) {
  if (!fields_.empty()) fields_ += ',';
  fields_ += Quoted(key) + ':';
}

JsonLine& JsonLine::Add(const std::string& key, const std::string& value) {
  Key(key);
  fields_ += Quoted(value);
  return *this;
}

JsonLine& JsonLine::Add(const std::string& key, uint64_t value) {
  Key(key);
  fields_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Add(const std::string& key, int value) {
  Key(key);
  fields_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Add(const std::string& key, bool value) {
  Key(key);
  fields_ += value ? "true" : "false";
  return *this;
}
