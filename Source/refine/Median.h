#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace wbl::refine
{
// The upper median of a non-empty set of values (the middle one, or the higher of the middle two).
// Reorders them. Pure function.
inline float upperMedian(std::vector<float>& values)
{
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}
} // namespace wbl::refine
