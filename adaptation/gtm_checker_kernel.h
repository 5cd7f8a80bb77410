// The black-and-white chart's quad test along a band of columns, as the
// plain reference and a fast form that gives the same count.
#pragma once

#include <array>
#include <cstdint>

#include "toolkit/kernel_dispatch.h"
#include "zo_kvo.h"

namespace zo {

// A cell's green level, (Gr + Gb) / 2 / 255, by its green sum Gr + Gb.
extern const std::array<float, 511> gtm_chart_green_levels;

// The largest of `start` and the chroma of the `count` cells, each cell's
// balanced red and blue levels red[R] and blue[B] (finite), its green level
// by its green sum: with m = (r + g + b) / 3, max(m - r, m - g, m - b), or 0
// for a cell at the top of a channel (a level of 1 or more). The chromas are
// finite and never -0, so their largest does not depend on the order.
float gtm_chroma_max_plain(const rgbs_cell *cells, int32_t count, const float *red,
                           const float *blue, float start);
float gtm_chroma_max_fast(const rgbs_cell *cells, int32_t count, const float *red,
                          const float *blue, float start);

// The form the kernels run.
extern kernel::family<decltype(&gtm_chroma_max_plain)> gtm_chroma_max;

// How many of the quads k = 0 .. quads - 1, whose top cells have the green
// levels upper[k] and upper[k + 1] and whose bottom cells lower[k] and
// lower[k + 1] (finite), alternate dark and light like a checker.
int32_t gtm_checker_count_plain(const float *upper, const float *lower, int32_t quads);
int32_t gtm_checker_count_fast(const float *upper, const float *lower, int32_t quads);

// The form the kernels run.
extern kernel::family<decltype(&gtm_checker_count_plain)> gtm_checker_count;

}  // namespace zo
