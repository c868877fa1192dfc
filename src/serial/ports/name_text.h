#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The text rules of the names a port goes by: port names ("COM3", "com3"),
// device instance IDs ("USB\VID_0403&PID_6001\..."), the network schemes
// ("rfc2217://"), USB strings. These are ASCII: a case-blind compare folds A-Z
// only, and a digit is 0-9, whatever the locale the program runs in (a
// locale's upper case of a byte from a UTF-8 name could make two different
// names one).

char AsciiUpper(char c);
char AsciiLower(char c);

// Equal but for the case of A-Z: "COM3" and "com3".
bool SameNoCase(std::string_view a, std::string_view b);
// `text` begins with `prefix`, whatever the case of either: "Rfc2217://pi:1"
// and "rfc2217://".
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

bool IsDigit(char c);
bool IsHexDigit(char c);
// At least one character, all of them 0-9.
bool AllDigits(std::string_view text);
// The value of `digits` (0-9 only, at least one, leading zeros allowed);
// nothing for any other text or a value beyond 64 bits. Callers add their
// own rules (no leading zero, a range).
std::optional<uint64_t> DecimalValue(std::string_view digits);
