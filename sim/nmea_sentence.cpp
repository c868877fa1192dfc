/*
 * Frames message bodies as NMEA sentences and takes them back out. Both directions use the same
 * XOR checksum, so a built sentence passes the check once its CR LF is removed.
 */
#include "nmea_sentence.h"

namespace gpsupload::sim {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::optional<std::uint8_t> HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(digit - '0');
  if (digit >= 'A' && digit <= 'F') return static_cast<std::uint8_t>(digit - 'A' + 10);
  return std::nullopt;
}

}  // namespace

std::uint8_t NmeaChecksum(std::string_view body) {
  std::uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<std::uint8_t>(c);
  return sum;
}

std::string BuildSentence(std::string_view body) {
  const std::uint8_t sum = NmeaChecksum(body);
  std::string sentence = "$";
  sentence += body;
  sentence += '*';
  // The high half goes first: a sum of 0x4A is written as "4A".
  sentence += kHexDigits[sum >> 4];
  sentence += kHexDigits[sum & 0x0F];
  sentence += "\r\n";
  return sentence;
}

std::optional<std::string> CheckedSentenceBody(std::string_view line) {
  // "$" + body + "*HH": at least the dollar, the star and two digits.
  if (line.size() < 4 || line.front() != '$') return std::nullopt;
  // The star is located from the end, so a star inside the body is not mistaken for it. In "$A*41"
  // the size is 5 and the star is at 2, which leaves "A" as the body; "$*00" gives an empty body.
  const std::size_t star = line.size() - 3;
  if (line[star] != '*') return std::nullopt;
  const auto high = HexValue(line[star + 1]);
  const auto low = HexValue(line[star + 2]);
  if (!high || !low) return std::nullopt;
  const std::string_view body = line.substr(1, star - 1);
  if (NmeaChecksum(body) != static_cast<std::uint8_t>(*high << 4 | *low)) return std::nullopt;
  return std::string(body);
}

}  // namespace gpsupload::sim
