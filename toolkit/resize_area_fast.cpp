// The area downscalers' fast form for each member, and the members' entries.
#include "toolkit/resize_area_fast.h"

#include "toolkit/resize_area_kernel.h"

namespace zo {

namespace {

// Gives the shared template a plain function with the entry's signature. The parameter types fix
// its arguments: float sources and the Q10 store rule.
void q10_fast(const float *in, uint16_t *out, size_t stride, const area::window &win, uint16_t dw,
              uint16_t dh, float sx, float sy, float inv_area, area::q10_store store) {
    fast::area_downscale(in, out, stride, win, dw, dh, sx, sy, inv_area, store);
}

// The same for 16-bit sources, whose two scales travel inside the store object.
void shifted_fast(const uint16_t *in, uint16_t *out, size_t stride, const area::window &win,
                  uint16_t dw, uint16_t dh, float sx, float sy, float inv_area,
                  area::shifted_store store) {
    fast::area_downscale(in, out, stride, win, dw, dh, sx, sy, inv_area, store);
}

}  // namespace

// The parentheses keep the comma between the template arguments from splitting the macro argument.
// One fast form fills both remaining places.
ZO_KVO_KERNEL_TABLE_ENTRY(area_downscale_q10, (area::downscale_plain<float, area::q10_store>),
                          q10_fast, q10_fast);
ZO_KVO_KERNEL_TABLE_ENTRY(area_downscale_shifted,
                          (area::downscale_plain<uint16_t, area::shifted_store>), shifted_fast,
                          shifted_fast);

}  // namespace zo
