/*
 * Sorts its own copy of the samples and reads the figures off by position.
 */
#include "sample_stats.h"

#include <algorithm>

namespace bench {

SampleStats Summarize(std::vector<double> samples) {
  SampleStats stats;
  if (samples.empty()) return stats;
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  stats.count = static_cast<int>(n);
  stats.min = samples.front();
  stats.max = samples.back();
  // For 1, 3, 5, 9, n is 4 and the median (3 + 5) / 2 = 4.
  stats.median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return stats;
}

}  // namespace bench
