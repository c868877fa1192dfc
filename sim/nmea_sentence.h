#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gpsupload::sim {

// The NMEA 0183 checksum: XOR of the bytes between "$" and "*".
std::uint8_t NmeaChecksum(std::string_view body);

// "$" + body + "*" + two upper-case hex digits + CR LF.
std::string BuildSentence(std::string_view body);

// The body of a sentence line "$body*HH" (line end already removed) when its checksum
// is right; nullopt for anything else.
std::optional<std::string> CheckedSentenceBody(std::string_view line);

}  // namespace gpsupload::sim
