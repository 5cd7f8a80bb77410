// The area downscalers' kernel once their arguments passed the checks: the
// sums of each output's footprint over the window of a source whose rows are
// `stride` elements apart, each mean stored by the member's rule. The plain
// reference (resize_area.cpp) and the fast form (resize_area_fast.h) give the
// same outputs; each member has its family's dispatch-table entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/kernel_dispatch.h"
#include "toolkit/resize_area_span.h"
#include "toolkit/resize_limits.h"

namespace zo::area {

inline constexpr float half_q10 = 1.0f / 2048.0f;

// A mean into Q10, rounded to nearest with halves up.
struct q10_store {
    uint16_t operator()(float mean) const {
        return resize::saturate_u16((mean + half_q10) * 1024.0f);
    }
};

// A mean read as value x in_scale, stored x out_scale, the half-step offset
// added between.
struct shifted_store {
    float in_scale, out_scale;
    uint16_t operator()(float mean) const {
        return resize::saturate_u16((mean * in_scale + half_q10) * out_scale);
    }
};

template <typename T, typename Store>
void downscale_plain(const T *in, uint16_t *out, size_t stride, const window &win, uint16_t dw,
                     uint16_t dh, float sx, float sy, float inv_area, Store store);

}  // namespace zo::area

namespace zo {

// Floats into Q10.
using area_q10_form = void (*)(const float *, uint16_t *, size_t, const area::window &, uint16_t,
                               uint16_t, float, float, float, area::q10_store);
extern kernel::family<area_q10_form> area_downscale_q10;

// 16-bit values by their shifts.
using area_shifted_form = void (*)(const uint16_t *, uint16_t *, size_t, const area::window &,
                                   uint16_t, uint16_t, float, float, float, area::shifted_store);
extern kernel::family<area_shifted_form> area_downscale_shifted;

}  // namespace zo
