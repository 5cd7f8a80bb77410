// The compiler's generic vectors for the fast forms that need selects the
// vectoriser will not make from a scalar loop: each operation is the scalar
// one in every lane, and a choice between two computed values is a select.
// Eight lanes fill an AVX2 register, four a baseline one. The vectors are
// never passed across a call, so their ABI is moot, and the warning about it
// is off for the files that include this (it comes at the end of a file, so
// it cannot be turned off around the vectors alone). Included by the fast
// forms only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/kernel_dispatch.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace atbx_lanes {

template <size_t N>
struct lanes {
    static constexpr size_t n = N;
    typedef float f __attribute__((vector_size(4 * N)));
    typedef int32_t i __attribute__((vector_size(4 * N)));
    typedef uint16_t u16 __attribute__((vector_size(2 * N)));
    typedef uint8_t u8 __attribute__((vector_size(N)));
};

template <typename V, typename T>
ZO_KVO_KERNEL_BODY V load(const T *p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <typename V, typename T>
ZO_KVO_KERNEL_BODY void store(T *p, V v) {
    __builtin_memcpy(p, &v, sizeof v);
}

}  // namespace atbx_lanes
