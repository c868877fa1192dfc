#pragma once

#include <vector>

namespace bench {

// The spread of repeated measurements of one figure.
struct SampleStats {
  double min = 0;
  double median = 0;
  double max = 0;
  int count = 0;
};

// The median of an even count is the mean of the two middle values. An empty
// sample gives count 0.
SampleStats Summarize(std::vector<double> samples);

}  // namespace bench
