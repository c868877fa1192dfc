/*
 * Writes the line settings as log text and reads a rate text into the configuration a port takes,
 * refusing a rate that is not plainly written.
 */
#include "domain/device_control.h"

#include <cstdint>

#include "serial/ports/name_text.h"

std::string DeviceControlDefinition(std::string_view port_name, std::string_view rate_text) {
  std::string definition(port_name);
  definition += ": baud=";
  definition += rate_text;
  definition += " parity=N data=8 stop=1";
  return definition;
}

std::optional<uint32_t> ParsePlainRate(std::string_view text) {
  // Ten digits are the length of the largest 32-bit value, 4294967295. 4294967296 is as long and
  // passes here, so the range is checked below. A lone "0" is refused as well.
  if (text.empty() || text.size() > 10 || text.front() == '0') return std::nullopt;
  const std::optional<uint64_t> rate = DecimalValue(text);
  if (!rate || *rate > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*rate);
}

std::optional<LineConfig> LineConfigForRate(std::string_view rate_text) {
  const std::optional<uint32_t> rate = ParsePlainRate(rate_text);
  if (!rate) return std::nullopt;
  return LineConfig{*rate, 8, LineConfig::Parity::None, 1};
}
