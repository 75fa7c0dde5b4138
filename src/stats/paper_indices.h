#pragma once
// The paper's difficulty and discrimination: the plain average of the per-item values of the
// item analyses, every item weighing the same.

#include <vector>

namespace vorn {

// Sum in double precision, in list order, divided by the count; 0 for an empty list.
double PaperMean(const std::vector<float>& values);

}  // namespace vorn
