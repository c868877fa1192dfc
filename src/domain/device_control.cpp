#include "domain/device_control.h"

#include <cstdint>

namespace {

// Takes "key=" off the front of `text` and returns the value up to the next
// blank (or the end); empty when the key is not there.
std::optional<std::string_view> TakeOption(std::string_view& text, std::string_view key) {
  if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != '=') {
    return std::nullopt;
  }
  text.remove_prefix(key.size() + 1);
  const size_t end = text.find(' ');
  const std::string_view value = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return value;
}

std::optional<LineConfig::Parity> ParseParity(std::string_view text) {
  if (text == "N") return LineConfig::Parity::None;
  if (text == "E") return LineConfig::Parity::Even;
  if (text == "O") return LineConfig::Parity::Odd;
  return std::nullopt;
}

}  // namespace

std::string DeviceControlDefinition(std::string_view port_name, std::string_view rate_text) {
  std::string definition(port_name);
  definition += ": baud=";
  definition += rate_text;
  definition += " parity=N data=8 stop=1";
  return definition;
}

std::optional<uint32_t> ParsePlainRate(std::string_view text) {
  if (text.empty() || text.size() > 10 || text.front() == '0') return std::nullopt;
  uint64_t rate = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    rate = rate * 10 + static_cast<uint64_t>(c - '0');
  }
  if (rate > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(rate);
}

std::optional<LineConfig> ParseDeviceControl(std::string_view definition) {
  // Device paths may hold colons, blanks and '=' of their own; the options
  // never hold ": ", so the name ends at the last one.
  const size_t separator = definition.rfind(": ");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  std::string_view options = definition.substr(separator + 2);
  if (options.empty() || options.back() == ' ') return std::nullopt;

  const auto rate_text = TakeOption(options, "baud");
  const auto parity_text = TakeOption(options, "parity");
  const auto data_text = TakeOption(options, "data");
  const auto stop_text = TakeOption(options, "stop");
  if (!rate_text || !parity_text || !data_text || !stop_text || !options.empty()) {
    return std::nullopt;
  }
  LineConfig config;
  const auto rate = ParsePlainRate(*rate_text);
  const auto parity = ParseParity(*parity_text);
  if (!rate || !parity) return std::nullopt;
  if (data_text->size() != 1 || (*data_text)[0] < '5' || (*data_text)[0] > '8') return std::nullopt;
  if (*stop_text != "1" && *stop_text != "2") return std::nullopt;
  config.rate = *rate;
  config.parity = *parity;
  config.data_bits = static_cast<uint8_t>((*data_text)[0] - '0');
  config.stop_bits = static_cast<uint8_t>((*stop_text)[0] - '0');
  return config;
}

std::optional<LineConfig> LineConfigForRate(std::string_view rate_text) {
  const std::optional<uint32_t> rate = ParsePlainRate(rate_text);
  if (!rate) return std::nullopt;
  return LineConfig{*rate, 8, LineConfig::Parity::None, 1};
}
