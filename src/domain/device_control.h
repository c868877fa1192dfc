#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "serial/line_config.h"

// "COM1: baud=4800 parity=N data=8 stop=1": the port name, ": baud=", the
// rate text and " parity=N data=8 stop=1". The search and the handshake
// name the line settings they apply in the log with it; the port itself
// takes the LineConfig that LineConfigForRate reads from the rate text.
std::string DeviceControlDefinition(std::string_view port_name, std::string_view rate_text);

// A rate written as plain decimal digits with no leading zero, in 32 bits;
// empty otherwise. The log names the rate as written, so "04800" must not
// pass for 4800.
std::optional<uint32_t> ParsePlainRate(std::string_view text);

// The receiver's framing (8 data bits, no parity, 1 stop bit) at the rate
// `rate_text` names as plain decimal digits; empty when it names none (an
// empty item, "04800"), which no port can be set to.
std::optional<LineConfig> LineConfigForRate(std::string_view rate_text);
