// The saturation counts summed 32 cells at a time with AVX2: the 160 bytes of
// 32 cells are five 32-byte loads, each masked to the bytes that are a
// cell's count (every fifth, from the fifth on) and summed by absolute
// differences to zero into four 64-bit lanes. The baseline takes the plain
// loop.
#include <array>
#include <cstddef>

#include "adaptation/gtm_saturation_kernel.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

uint64_t saturation_sum_baseline(const rgbs_cell *cells, int32_t n) {
    return gtm_saturation_sum_plain(cells, n);
}

#if ZO_KVO_KERNEL_AVX2
constexpr int32_t cells_a_step = 32, loads = 5, load_bytes = 32;
static_assert(sizeof(rgbs_cell) == 5 && offsetof(rgbs_cell, saturation) == 4 &&
              cells_a_step * sizeof(rgbs_cell) == loads * load_bytes);

// Byte k of the step is kept where it is a cell's saturation count.
alignas(32) constexpr std::array<uint8_t, loads *load_bytes> count_bytes = [] {
    std::array<uint8_t, loads * load_bytes> mask{};
    for (size_t k = 0; k < mask.size(); ++k) mask[k] = k % sizeof(rgbs_cell) == 4 ? 0xff : 0;
    return mask;
}();

ZO_KVO_TARGET_AVX2 uint64_t saturation_sum_avx2(const rgbs_cell *cells, int32_t n) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(cells);
    __m256i masks[loads];
    for (int32_t v = 0; v < loads; ++v)
        masks[v] = _mm256_load_si256(
            reinterpret_cast<const __m256i *>(count_bytes.data() + v * load_bytes));
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero;
    int32_t i = 0;
    for (; i + cells_a_step <= n; i += cells_a_step) {
        const uint8_t *at = bytes + static_cast<size_t>(i) * sizeof(rgbs_cell);
        for (int32_t v = 0; v < loads; ++v) {
            const __m256i b =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + v * load_bytes));
            sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_and_si256(b, masks[v]), zero));
        }
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), sums);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + gtm_saturation_sum_plain(cells + i, n - i);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(saturation_sum);

}  // namespace

uint64_t gtm_saturation_sum_fast(const rgbs_cell *cells, int32_t n) {
    return ZO_KVO_KERNEL_CHOSEN(saturation_sum)(cells, n);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_saturation_sum, gtm_saturation_sum_plain, gtm_saturation_sum_fast,
                          gtm_saturation_sum_fast);

}  // namespace zo
