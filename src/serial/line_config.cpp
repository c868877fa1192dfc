/*
 * Formats line settings as one short text.
 */
#include "serial/line_config.h"

std::string DescribeLineConfig(const LineConfig& config) {
  char parity = 'N';
  if (config.parity == LineConfig::Parity::Even) parity = 'E';
  if (config.parity == LineConfig::Parity::Odd) parity = 'O';
  // std::to_string promotes the uint8_t counts to int, so 8 prints as a digit.
  return std::to_string(config.rate) + ' ' + std::to_string(config.data_bits) + parity +
         std::to_string(config.stop_bits);
}
