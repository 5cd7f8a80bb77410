// The black-and-white chart's quad test along a band of columns, as the
// plain reference and a fast form that gives the same count.
#pragma once

#include <cstdint>

namespace zo {

// How many of the quads k = 0 .. quads - 1, whose top cells have the green
// levels upper[k] and upper[k + 1] and whose bottom cells lower[k] and
// lower[k + 1] (finite), alternate dark and light like a checker.
int32_t gtm_checker_count_plain(const float *upper, const float *lower, int32_t quads);
int32_t gtm_checker_count_fast(const float *upper, const float *lower, int32_t quads);

}  // namespace zo
