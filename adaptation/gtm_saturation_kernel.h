// The grid's saturated-pixel counts summed, as the plain reference and a
// fast form: whole numbers, so any order of addition gives the same total.
#pragma once

#include <cstdint>

#include "toolkit/kernel_dispatch.h"
#include "zo_kvo.h"

namespace zo {

// The sum of the n cells' saturation counts.
uint64_t gtm_saturation_sum_plain(const rgbs_cell *cells, int32_t n);
uint64_t gtm_saturation_sum_fast(const rgbs_cell *cells, int32_t n);

// The form the kernels run.
extern kernel::family<decltype(&gtm_saturation_sum_plain)> gtm_saturation_sum;

}  // namespace zo
