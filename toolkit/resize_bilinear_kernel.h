// The bilinear resizers' kernels once their arguments passed the checks:
// each a plain reference (the loop as the exported functions' documentation
// reads) and the fast form of resize_fast.h, which gives the same elements,
// with the family's dispatch-table entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "toolkit/kernel_dispatch.h"
#include "toolkit/resize_fast.h"

namespace zo {

// The fixed-point resize of the win_w x win_h window at (x0, y0) of a source
// whose rows are `stride` elements apart; output k at dst[k x dst_step].
// For int32_t, uint32_t, uint16_t and uint8_t elements.
template <typename T>
void bilinear_window_plain(const T *src, size_t stride, int32_t x0, int32_t y0, int32_t win_w,
                           int32_t win_h, T *dst, int32_t dst_w, int32_t dst_h, size_t dst_step);

template <typename T>
using bilinear_window_form = void (*)(const T *, size_t, int32_t, int32_t, int32_t, int32_t, T *,
                                      int32_t, int32_t, size_t);
extern kernel::family<bilinear_window_form<int32_t>> bilinear_window_i32;
extern kernel::family<bilinear_window_form<uint32_t>> bilinear_window_u32;
extern kernel::family<bilinear_window_form<uint16_t>> bilinear_window_u16;
extern kernel::family<bilinear_window_form<uint8_t>> bilinear_window_u8;

// The entry of T's family.
template <typename T>
kernel::family<bilinear_window_form<T>> &bilinear_window() {
    if constexpr (std::is_same_v<T, int32_t>)
        return bilinear_window_i32;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return bilinear_window_u32;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return bilinear_window_u16;
    else
        return bilinear_window_u8;
}

void bilinear_float_plain(const float *src, uint16_t src_w, int32_t src_h, float *dst,
                          uint16_t dst_w, int32_t dst_h);
extern kernel::family<decltype(&bilinear_float_plain)> bilinear_float;

}  // namespace zo
