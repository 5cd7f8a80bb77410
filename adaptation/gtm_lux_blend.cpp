// The lux tables' gains on the curve, entry by entry: the plain reference.
#include "adaptation/gtm_lux_blend_kernel.h"

namespace zo {

void gtm_lux_blend_plain(float *lut, const float *mixed, int32_t n, float strength) {
    gtm_lux_blend_with(lut, n, strength, [mixed](uint32_t j) { return mixed[j]; });
}

}  // namespace zo
