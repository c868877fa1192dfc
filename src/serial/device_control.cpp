#include "serial/device_control.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <vector>

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> SplitAtBlanks(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !IsBlank(text[pos])) ++pos;
    if (pos > start) tokens.push_back(text.substr(start, pos - start));
  }
  return tokens;
}

bool OneOf(const std::string& value, std::initializer_list<const char*> allowed) {
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const char* candidate) { return value == candidate; });
}

// A decimal rate; the mode command's two-digit abbreviations stand for the
// old standard rates.
std::optional<uint32_t> ParseRate(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t rate = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    rate = rate * 10 + static_cast<uint64_t>(c - '0');
  }
  if (rate == 0 || rate > UINT32_MAX) return std::nullopt;
  switch (rate) {
    case 11: return 110;
    case 15: return 150;
    case 30: return 300;
    case 60: return 600;
    case 12: return 1200;
    case 24: return 2400;
    case 48: return 4800;
    case 96: return 9600;
    case 19: return 19200;
    default: return static_cast<uint32_t>(rate);
  }
}

std::optional<bool> ParseOnOff(const std::string& value) {
  if (value == "on") return true;
  if (value == "off") return false;
  return std::nullopt;
}

// Applies one key=value option (both already lower case); false when the key
// is unknown or the value out of range.
bool ApplyOption(const std::string& key, const std::string& value, LineConfig& config) {
  if (key == "baud") {
    const auto rate = ParseRate(value);
    if (!rate) return false;
    config.baud = *rate;
    return true;
  }
  if (key == "parity") {
    if (!OneOf(value, {"n", "e", "o", "m", "s"})) return false;
    config.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    return true;
  }
  if (key == "data") {
    if (!OneOf(value, {"5", "6", "7", "8"})) return false;
    config.data_bits = value[0] - '0';
    return true;
  }
  if (key == "stop") {
    if (value == "1") {
      config.stop_bits = 1;
    } else if (value == "1.5" || value == "2") {
      config.stop_bits = 2;
    } else {
      return false;
    }
    return true;
  }
  if (key == "xon" || key == "octs") {
    const auto on = ParseOnOff(value);
    if (!on) return false;
    (key == "xon" ? config.xon_xoff : config.rts_cts) = *on;
    return true;
  }
  // Accepted for the mode command's sake; the line ignores them.
  if (key == "to" || key == "odsr" || key == "idsr") return ParseOnOff(value).has_value();
  if (key == "dtr") return OneOf(value, {"on", "off", "hs"});
  if (key == "rts") return OneOf(value, {"on", "off", "hs", "tg"});
  return false;
}

}  // namespace

std::string DeviceControlDefinition(std::string_view port_name, std::string_view rate_text) {
  std::string definition(port_name);
  definition += ": baud=";
  definition += rate_text;
  definition += " parity=N data=8 stop=1";
  return definition;
}

std::optional<LineConfig> ParseDeviceControl(std::string_view definition) {
  // The device name only names the port. Options never hold a colon, so the
  // name ends at the last one: device paths may hold colons, blanks and '='
  // of their own. An option may follow that colon without a blank
  // ("COM1:baud=4800").
  const size_t colon = definition.rfind(':');
  if (colon != std::string_view::npos) {
    if (colon == 0) return std::nullopt;
    definition.remove_prefix(colon + 1);
  }
  const std::vector<std::string_view> tokens = SplitAtBlanks(definition);

  LineConfig config;
  bool have_rate = false;
  for (std::string_view token : tokens) {
    const size_t equals = token.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    const std::string key = Lower(token.substr(0, equals));
    const std::string value = Lower(token.substr(equals + 1));
    if (!ApplyOption(key, value, config)) return std::nullopt;
    if (key == "baud") have_rate = true;
  }
  if (!have_rate) return std::nullopt;
  return config;
}
