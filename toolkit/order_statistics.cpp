#include "toolkit/order_statistics.h"

#include <cstddef>
#include <limits>

namespace {

// One body for the three exchange-pass twins; they differ only in the value
// type and in whether positions are counted signed or unsigned.
template <typename T, typename Index>
T ith_smallest(const T *values, T *work, uint32_t start, uint32_t count, uint32_t k) {
    if (work == nullptr || count == 0 || k >= count) return T{};
    if (static_cast<uint64_t>(count) > static_cast<uint64_t>(std::numeric_limits<Index>::max()))
        return T{};
    T *w = work + start;
    const T *v = values ? values + start : nullptr;
    for (size_t m = 0; m < count; ++m) w[m] = v ? v[m] : T{};
    if (count == 1) return w[0];

    const Index last = static_cast<Index>(count - 1);
    const Index pivot = static_cast<Index>(k);
    // Every exchange puts an inverted pair in order, so the passes end.
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (Index j = 0, i = last; j < pivot || i > pivot; ++j, --i) {
            if (j < pivot && w[j] > w[pivot]) {
                const T t = w[j];
                w[j] = w[pivot];
                w[pivot] = t;
                exchanged = true;
            }
            if (i > pivot && w[i] < w[pivot]) {
                const T t = w[i];
                w[i] = w[pivot];
                w[pivot] = t;
                exchanged = true;
            }
        }
    }
    return w[pivot];
}

void swap_index(uint32_t *a, uint32_t *b) {
    const uint32_t t = *a;
    *a = *b;
    *b = t;
}

}  // namespace

extern "C" {

int32_t calculate_ith_smallest(const int32_t *values, int32_t *work, uint32_t start, uint32_t count,
                               uint32_t k) {
    return ith_smallest<int32_t, int32_t>(values, work, start, count, k);
}

int32_t calculate_ith_smallest_int32(const int32_t *values, int32_t *work, uint32_t start,
                                     uint32_t count, uint32_t k) {
    return ith_smallest<int32_t, uint32_t>(values, work, start, count, k);
}

float calculate_ith_smallest_f(const float *values, float *work, uint32_t start, uint32_t count,
                               uint32_t k) {
    return ith_smallest<float, uint32_t>(values, work, start, count, k);
}

void swap_f(float *a, float *b) {
    if (a == nullptr || b == nullptr) return;
    const float t = *a;
    *a = *b;
    *b = t;
}

float calculate_ith_smallest_quicksort(float *values, float *work, uint32_t *indices,
                                       uint32_t *index_work, uint32_t start, uint32_t count,
                                       uint32_t k, uint32_t tolerance, uint32_t *selected_index) {
    if (values == nullptr) return 0.0f;
    // The rank is relative to the range; anything outside it has no element.
    if (k == 0 || k > count) return values[0];

    float *a = values;
    if (work != nullptr) {
        for (size_t m = start; m < static_cast<size_t>(start) + count; ++m) work[m] = values[m];
        a = work;
    }
    uint32_t *idx = indices;
    if (indices != nullptr && index_work != nullptr) {
        for (size_t m = start; m < static_cast<size_t>(start) + count; ++m)
            index_work[m] = indices[m];
        idx = index_work;
    }

    size_t lo = start;
    size_t hi = static_cast<size_t>(start) + count - 1;
    size_t r = k;
    for (;;) {
        const float pivot = a[hi];
        size_t g = lo;
        for (size_t m = lo; m < hi; ++m) {
            if (a[m] <= pivot) {
                swap_f(&a[m], &a[g]);
                if (idx) swap_index(&idx[m], &idx[g]);
                ++g;
            }
        }
        swap_f(&a[g], &a[hi]);
        if (idx) {
            swap_index(&idx[g], &idx[hi]);
            if (selected_index) *selected_index = idx[g];
        }
        const size_t h = g - lo + 1;
        // A distance test: r - tolerance would wrap for a small rank and then
        // no pivot could ever be accepted.
        if ((h > r ? h - r : r - h) <= tolerance) return a[g];
        if (r < h) {
            hi = g - 1;  // r >= 1 keeps g above lo here
        } else {
            lo = g + 1;
            r -= h;
        }
    }
}

}  // extern "C"
