#pragma once

#include <cstdint>
#include <string>

// One JSON object on one line, built field by field in the order given.
// Strings are escaped so that the line is valid JSON and plain ASCII
// whatever bytes they hold: '"', '\\' and control bytes as JSON escapes,
// and every byte from 0x80 up as \u00XX (a receiver's answer or a port name
// need not be UTF-8, so bytes are never reinterpreted as characters).
class JsonLine {
 public:
  JsonLine& Add(const std::string& key, const std::string& value);
  JsonLine& Add(const std::string& key, const char* value) { return Add(key, std::string(value)); }
  JsonLine& Add(const std::string& key, uint64_t value);
  JsonLine& Add(const std::string& key, int value);
  JsonLine& Add(const std::string& key, bool value);
  // The object's text, without a line end.
  std::string Text() const { return "{" + fields_ + "}"; }

  static std::string Quoted(const std::string& text);

 private:
  void Key(const std::string& key);
  std::string fields_;
};
