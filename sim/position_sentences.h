#pragma once

#include <cstdint>
#include <string>

namespace gpsupload::sim {

// The $GPGGA and $GPRMC sentences that a receiver with NMEA output on sends once a
// second: a fixed position, the time of day running on from 12:00:00 by `seconds`.
std::string PositionSentences(std::uint32_t seconds);

// The receiver's answer to the version query.
std::string VersionSentence();

}  // namespace gpsupload::sim
