// What the benchmarks share: a scratch folder for their files, and the median of their runs.
#pragma once

#include <algorithm>
#include <vector>

#include "support/working_folder.h"

namespace bench {

// The middle value (the mean of the two middle ones for an even count); values must not be empty.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench
