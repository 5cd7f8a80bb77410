// The pan's work on the luminance grid's projections, three families of one
// stem: the column and row sums of the grid, each profile freed of its slow
// trend, and the match of two profiles at every offset. Each has its plain
// reference, the loop as the computation reads, and a fast form with the
// same bits.
#pragma once

#include <cstdint>

#include "toolkit/kernel_dispatch.h"

// Each column's sum of a width x height grid into columns (as floats, added
// row by row) and each row's into rows (as a whole number, then a float);
// the sum of every cell.
uint64_t dsd_pan_project_plain(const uint8_t *luma, uint32_t width, uint32_t height, float *columns,
                               float *rows);
uint64_t dsd_pan_project_fast(const uint8_t *luma, uint32_t width, uint32_t height, float *columns,
                              float *rows);
extern zo::kernel::family<decltype(&dsd_pan_project_plain)> dsd_pan_project;

// The n entries of p over their mean, less the mean of their neighbourhood of
// `reach` entries each way; scratch holds n entries.
void dsd_pan_detrend_plain(float *p, float *scratch, uint32_t n, uint32_t reach);
void dsd_pan_detrend_fast(float *p, float *scratch, uint32_t n, uint32_t reach);
extern zo::kernel::family<decltype(&dsd_pan_detrend_plain)> dsd_pan_detrend;

// The mean absolute difference of cur[i] and prev[i - d] over their overlap
// for every offset d from -reach to reach, into out[d + reach]; INFINITY
// where the overlap covers less than half of the n entries.
void dsd_pan_differences_plain(const float *cur, const float *prev, uint32_t n, uint32_t reach,
                               float *out);
void dsd_pan_differences_fast(const float *cur, const float *prev, uint32_t n, uint32_t reach,
                              float *out);
extern zo::kernel::family<decltype(&dsd_pan_differences_plain)> dsd_pan_differences;
