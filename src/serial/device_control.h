#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The line settings that a device-control definition describes.
struct LineConfig {
  uint32_t baud = 0;
  char parity = 'N';       // N, E, O, M, S
  int data_bits = 8;       // 5..8
  int stop_bits = 1;       // 1 or 2 (1.5 is taken as 2 on hardware that lacks it)
  bool xon_xoff = false;
  bool rts_cts = false;
  bool operator==(const LineConfig&) const = default;
};

// "COM1: baud=4800 parity=N data=8 stop=1": the port name, ": baud=", the
// rate text and " parity=N data=8 stop=1".
std::string DeviceControlDefinition(std::string_view port_name, std::string_view rate_text);

// Reads a definition the way the mode command takes its arguments: an
// optional device name ending in ':', then key=value options in any order,
// keys and values case-insensitive. Keys not given keep the defaults above.
// Empty when the definition cannot be applied (no rate, an unknown key, a
// value out of range).
std::optional<LineConfig> ParseDeviceControl(std::string_view definition);
