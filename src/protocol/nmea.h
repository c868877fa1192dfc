#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The NMEA 0183 checksum: XOR of the bytes between '$' and '*'.
uint8_t NmeaChecksum(std::string_view body);

// "$" + body + "*" + two upper-case hex digits + CR LF.
std::string NmeaSentence(std::string_view body);

// The version query, 23 bytes on the wire.
std::string VersionQuery();
// The marker of the receiver's version reply.
inline constexpr std::string_view kVersionReplyMarker = "$PMGNVER";
