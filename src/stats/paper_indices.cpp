/*
 * Averages floats in double precision; an empty list returns before the division by zero.
 */
#include "stats/paper_indices.h"

namespace vorn {

double PaperMean(const std::vector<float>& values) {
  if (values.empty()) return 0.0;
  double sum = 0.0;
  for (float v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

}  // namespace vorn
