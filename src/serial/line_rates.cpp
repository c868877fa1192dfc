/*
 * Looks a rate up in the table by exact match; 0 fails.
 */
#include "serial/line_rates.h"

#include <algorithm>

bool LineRateSupported(uint32_t rate) {
  return std::find(kLineRates.begin(), kLineRates.end(), rate) != kLineRates.end();
}
