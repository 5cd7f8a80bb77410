// The caller's lens positions and the search's own: shifted so that the
// lowest position of the lens range is 0, mirrored for a reversed module.
#include <algorithm>

#include "af/af_numeric.h"
#include "af/af_state.h"

namespace zo {

namespace {

int64_t negative_minimum(const lens_model &lens) {
    return std::min<int64_t>(lens.range_min, 0);
}

}  // namespace

int32_t lens_span(const lens_model &lens) {
    return saturate_i32(std::max<int64_t>(int64_t{lens.range_max} - negative_minimum(lens), 0));
}

int32_t to_internal_position(const af_state &af, int32_t caller_position) {
    const int64_t p = af.range_a.reversed ? int64_t{af.lens.range_max} - caller_position
                                          : caller_position - negative_minimum(af.lens);
    // Positions off the lens range would index the calibration's bins.
    return static_cast<int32_t>(std::clamp<int64_t>(p, 0, lens_span(af.lens)));
}

int32_t to_caller_position(const af_state &af, int32_t internal_position) {
    const int64_t q = std::clamp<int64_t>(internal_position, 0, lens_span(af.lens));
    return saturate_i32(af.range_a.reversed ? int64_t{af.lens.range_max} - q
                                            : q + negative_minimum(af.lens));
}

}  // namespace zo
