#include "domain/device_control.h"

#include <cstdint>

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

std::optional<LineConfig> LineConfigForRate(std::string_view rate_text) {
  const std::optional<uint32_t> rate = ParsePlainRate(rate_text);
  if (!rate) return std::nullopt;
  return LineConfig{*rate, 8, LineConfig::Parity::None, 1};
}
