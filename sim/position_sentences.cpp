/*
 * Composes the receiver's NMEA output from fixed texts in which only the time of day varies.
 * BuildSentence adds the framing and checksum.
 */
#include "position_sentences.h"

#include "nmea_sentence.h"

namespace gpsupload::sim {

std::string PositionSentences(std::uint32_t seconds) {
  // The clock wraps at midnight: 3661 seconds gives "130101", and 43200 gives "000000".
  const std::uint32_t time_of_day = (12 * 3600 + seconds) % (24 * 3600);
  const auto two_digits = [](std::uint32_t value) {
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  };
  const std::string time_text = two_digits(time_of_day / 3600) +
                                two_digits(time_of_day / 60 % 60) + two_digits(time_of_day % 60);
  return BuildSentence("GPGGA," + time_text + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
         BuildSentence("GPRMC," + time_text + ",A,4807.038,N,01131.000,E,000.0,000.0,010125,003.1,W");
}

std::string VersionSentence() { return BuildSentence("PMGNVER,SIM,1.00,GPSUPLOAD SIMULATOR"); }

}  // namespace gpsupload::sim
