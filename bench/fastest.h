// The fastest repetition, as a statistic beside Google Benchmark's mean and median
// (`->ComputeStatistics("min", Fastest)`): on a shared machine the least disturbed run
// is the clearest figure of what the code itself costs.
#pragma once
#include <algorithm>
#include <vector>

namespace m32vn {

inline double Fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

}  // namespace m32vn
