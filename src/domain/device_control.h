#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "serial/line_config.h"

// "COM1: baud=4800 parity=N data=8 stop=1": the port name, ": baud=", the
// rate text and " parity=N data=8 stop=1". The search and the handshake
// build this text and the log shows it; it is read back into a LineConfig
// once, where it is applied to the port.
std::string DeviceControlDefinition(std::string_view port_name, std::string_view rate_text);

// Reads a definition of exactly that form: the port name up to the last
// ": ", then baud (a plain decimal rate), parity (N, E or O), data (5..8) and
// stop (1 or 2), in that order. Empty when the definition cannot be applied
// (an empty or malformed rate, any other form).
std::optional<LineConfig> ParseDeviceControl(std::string_view definition);

// A rate written as plain decimal digits with no leading zero, in 32 bits;
// empty otherwise. The log names the rate as written, so "04800" must not
// pass for 4800.
std::optional<uint32_t> ParsePlainRate(std::string_view text);

// The receiver's framing (8 data bits, no parity, 1 stop bit) at the rate
// `rate_text` names as plain decimal digits; empty when it names none (an
// empty item, "04800"), which no port can be set to.
std::optional<LineConfig> LineConfigForRate(std::string_view rate_text);
