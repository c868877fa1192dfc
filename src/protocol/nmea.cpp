/*
 * Wraps command text as NMEA sentences, with the checksum taken over the body alone.
 */
#include "protocol/nmea.h"

#include <cstdio>

uint8_t NmeaChecksum(std::string_view body) {
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  return sum;
}

std::string NmeaSentence(std::string_view body) {
  // Room for two hex digits and the terminating null; a one-byte sum needs no more.
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", NmeaChecksum(body));
  return "$" + std::string(body) + "*" + digits + "\r\n";
}

std::string VersionQuery() { return NmeaSentence("PMGNCMD,VERSION,2"); }
