// The benchmarks' summary of repeated measurements.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The middle value, or the mean of the two middle ones; robust to a run that a busy machine
// slowed down.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
