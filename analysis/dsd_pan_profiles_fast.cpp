// The pan's profile kernels a register's lanes at a time (four, or eight with
// AVX2), each lane adding its terms in the plain form's order. The
// projection adds a lane's column of each row (the row's sum is a sum of
// integers, the same in any order); the detrend takes neighbourhoods side by
// side where none reaches past an end; the match takes offsets side by side,
// each lane adding +0
// for the entries outside its overlap, which leaves a sum of absolute values
// (never -0) as it was.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/dsd_pan_profiles.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Lanes of one register: four in the baseline form, eight with AVX2.
template <int32_t Lanes>
struct lanes {
    using floats [[gnu::vector_size(Lanes * sizeof(float))]] = float;
    using ints [[gnu::vector_size(Lanes * sizeof(int32_t))]] = int32_t;
};

template <typename V>
ZO_KVO_KERNEL_BODY void load(V &v, const void *from) {
    std::memcpy(&v, from, sizeof v);
}

template <typename V>
ZO_KVO_KERNEL_BODY void store(void *to, const V &v) {
    std::memcpy(to, &v, sizeof v);
}

// A register's bytes as 32-bit lanes, by the instructions made for it (the
// compiler's generic conversion takes the bytes one at a time).
#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 inline void widen_avx2(lanes<8>::ints &out, const uint8_t *from) {
    const __m256i v =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(from)));
    std::memcpy(&out, &v, sizeof out);
}
#endif

template <int32_t Lanes>
ZO_KVO_KERNEL_BODY void widen(typename lanes<Lanes>::ints &out, const uint8_t *from) {
#if ZO_KVO_KERNEL_AVX2
    if constexpr (Lanes == 8) {
        widen_avx2(out, from);
        return;
    }
#endif
#if defined(__x86_64__)
    if constexpr (Lanes == 4) {
        int32_t four;
        std::memcpy(&four, from, sizeof four);
        const __m128i zero = _mm_setzero_si128();
        const __m128i v =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
        std::memcpy(&out, &v, sizeof out);
        return;
    }
#endif
    for (int32_t l = 0; l < Lanes; ++l) out[l] = from[l];
}

template <int32_t Lanes>
ZO_KVO_KERNEL_BODY uint64_t project_body(const uint8_t *luma, uint32_t width, uint32_t height,
                                         float *columns, float *rows) {
    using floats = typename lanes<Lanes>::floats;
    using ints = typename lanes<Lanes>::ints;
    std::fill_n(columns, width, 0.0f);
    const uint32_t whole = width - width % Lanes;
    uint64_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *line = luma + size_t{y} * width;
        ints lanes_sum{};
        uint32_t x = 0;
        for (; x < whole; x += Lanes) {
            ints v;
            widen<Lanes>(v, line + x);
            floats c;
            load(c, columns + x);
            c += __builtin_convertvector(v, floats);
            store(columns + x, c);
            lanes_sum += v;
        }
        uint32_t row = 0;
        for (int32_t l = 0; l < Lanes; ++l) row += uint32_t(lanes_sum[l]);
        for (; x < width; ++x) {
            columns[x] += float(line[x]);
            row += line[x];
        }
        rows[y] = float(row);
        total += row;
    }
    return total;
}

uint64_t project_baseline(const uint8_t *luma, uint32_t width, uint32_t height, float *columns,
                          float *rows) {
    return project_body<4>(luma, width, height, columns, rows);
}

#if ZO_KVO_KERNEL_AVX2
// Every sum of the projection is one of integers, the plain form's floats
// included while each stays below 2^24, so the AVX2 form sums in integers,
// in the order its lanes take them: a strip of columns at a time, its
// columns in 16-bit lanes over as many rows as 255 a row leaves within 16
// bits, its rows by sums of absolute differences from zero. The column and
// row sums wait in the output arrays' bits until they are made floats.
constexpr uint32_t project_strip = 256;
constexpr uint32_t project_rows_in_16_bits = 65535 / 255;

ZO_KVO_TARGET_AVX2 inline void add_u32(float *to, uint32_t v) {
    uint32_t held;
    std::memcpy(&held, to, sizeof held);
    held += v;
    std::memcpy(to, &held, sizeof held);
}

ZO_KVO_TARGET_AVX2 inline uint32_t as_u32(const float *at) {
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

ZO_KVO_TARGET_AVX2 uint64_t project_avx2(const uint8_t *luma, uint32_t width, uint32_t height,
                                         float *columns, float *rows) {
    if (uint64_t{height} * 255 >= (uint64_t{1} << 24))
        return project_body<8>(luma, width, height, columns, rows);
    std::memset(columns, 0, size_t{width} * sizeof(float));
    std::memset(rows, 0, size_t{height} * sizeof(float));
    alignas(32) uint16_t sums[project_strip];
    for (uint32_t x0 = 0; x0 < width; x0 += project_strip) {
        const uint32_t strip = std::min(project_strip, width - x0);
        const uint32_t whole = strip - strip % 16;
        for (uint32_t y0 = 0; y0 < height; y0 += project_rows_in_16_bits) {
            const uint32_t y1 = std::min(height, y0 + project_rows_in_16_bits);
            std::memset(sums, 0, sizeof sums);
            for (uint32_t y = y0; y < y1; ++y) {
                const uint8_t *line = luma + size_t{y} * width + x0;
                __m128i row = _mm_setzero_si128();
                for (uint32_t x = 0; x < whole; x += 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + x));
                    __m256i *at = reinterpret_cast<__m256i *>(sums + x);
                    _mm256_store_si256(
                        at, _mm256_add_epi16(_mm256_load_si256(at), _mm256_cvtepu8_epi16(v)));
                    row = _mm_add_epi64(row, _mm_sad_epu8(v, _mm_setzero_si128()));
                }
                uint32_t row_sum =
                    uint32_t(_mm_cvtsi128_si64(row)) + uint32_t(_mm_extract_epi64(row, 1));
                for (uint32_t x = whole; x < strip; ++x) {
                    sums[x] = uint16_t(sums[x] + line[x]);
                    row_sum += line[x];
                }
                add_u32(rows + y, row_sum);
            }
            for (uint32_t x = 0; x < strip; ++x) add_u32(columns + x0 + x, sums[x]);
        }
    }
    for (uint32_t x = 0; x < width; ++x) columns[x] = float(as_u32(columns + x));
    uint64_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t row = as_u32(rows + y);
        total += row;
        rows[y] = float(row);
    }
    return total;
}
#endif

// The neighbourhood's mean of entry i, as the plain form sums it.
ZO_KVO_KERNEL_BODY float local_mean(const float *scratch, uint32_t n, uint32_t reach, uint32_t i) {
    const uint32_t a = i >= reach ? i - reach : 0, b = std::min(n, i + reach + 1);
    float local = 0.0f;
    for (uint32_t k = a; k < b; ++k) local += scratch[k];
    return local / float(b - a);
}

template <int32_t Lanes>
ZO_KVO_KERNEL_BODY void detrend_body(float *p, float *scratch, uint32_t n, uint32_t reach) {
    using floats = typename lanes<Lanes>::floats;
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i) sum += p[i];
    const float mean = sum / float(n);
    for (uint32_t i = 0; i < n; ++i) scratch[i] = p[i] / mean;
    const float width = float(2 * reach + 1);
    uint32_t i = 0;
    for (; i < n && i < reach; ++i) p[i] = scratch[i] - local_mean(scratch, n, reach, i);
    // Entries i .. i + Lanes - 1 whose neighbourhoods all lie inside.
    for (; uint64_t{i} + Lanes + reach <= n; i += Lanes) {
        floats local{};
        for (uint32_t k = 0; k <= 2 * reach; ++k) {
            floats s;
            load(s, scratch + i - reach + k);
            local += s;
        }
        floats own;
        load(own, scratch + i);
        store(p + i, own - local / width);
    }
    for (; i < n; ++i) p[i] = scratch[i] - local_mean(scratch, n, reach, i);
}

void detrend_baseline(float *p, float *scratch, uint32_t n, uint32_t reach) {
    detrend_body<4>(p, scratch, n, reach);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void detrend_avx2(float *p, float *scratch, uint32_t n, uint32_t reach) {
    detrend_body<8>(p, scratch, n, reach);
}
#endif

// The longest profile and reach the match takes on its stack.
constexpr uint32_t kMaxEntries = 256;
constexpr uint32_t kMaxReach = 64;

// prev reversed, with room for the furthest offset each way: entry i - d of
// prev is reversed[reach + n - 1 - i + d], and a register's offsets lie side
// by side.
template <int32_t Lanes>
ZO_KVO_KERNEL_BODY void differences_body(const float *cur, const float *prev, uint32_t n,
                                         uint32_t reach, float *out) {
    using floats = typename lanes<Lanes>::floats;
    using ints = typename lanes<Lanes>::ints;
    const int32_t count = int32_t(n), r = int32_t(reach);
    alignas(32) float reversed[kMaxEntries + 2 * kMaxReach + 8];
    std::fill_n(reversed, size_t(count + 2 * r + Lanes), 0.0f);
    for (int32_t t = 0; t < count; ++t) reversed[r + t] = prev[count - 1 - t];
    ints lane;
    for (int32_t l = 0; l < Lanes; ++l) lane[l] = l;
    const ints magnitude = ints{} + 0x7fffffff;
    for (int32_t d0 = -r; d0 <= r; d0 += Lanes) {
        // d - 1 and d: entry i - d lies in prev where i > d - 1 and
        // d > i - n.
        const ints below = lane + (d0 - 1), d = lane + d0;
        floats sum{};
        // |cur[i] - prev[i - d]| in every lane, the lanes outside their
        // overlap kept only with `keep` (+0 where it is clear).
        auto add = [&](int32_t i, const ints *keep) {
            floats q;
            load(q, reversed + (r + count - 1 - i + d0));
            const floats difference = cur[i] - q;
            ints bits;
            load(bits, &difference);
            bits &= magnitude;
            if (keep) bits &= *keep;
            floats term;
            load(term, &bits);
            sum += term;
        };
        // Every lane's entry lies in prev for i from lo to hi.
        const int32_t lo = std::clamp(d0 + Lanes - 1, 0, count);
        const int32_t hi = std::clamp(count + d0, lo, count);
        auto add_masked = [&](int32_t i) {
            const ints keep = (ints{} + i > below) & (d > ints{} + (i - count));
            add(i, &keep);
        };
        int32_t i = 0;
        for (; i < lo; ++i) add_masked(i);
        for (; i < hi; ++i) add(i, nullptr);
        for (; i < count; ++i) add_masked(i);
        for (int32_t l = 0; l < Lanes && d0 + l <= r; ++l) {
            const int32_t dl = d0 + l;
            const int32_t a = std::max(0, dl), b = std::min(count, count + dl);
            out[dl + r] = 2 * (b - a) < count ? INFINITY : sum[l] / float(b - a);
        }
    }
}

void differences_baseline(const float *cur, const float *prev, uint32_t n, uint32_t reach,
                          float *out) {
    differences_body<4>(cur, prev, n, reach, out);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void differences_avx2(const float *cur, const float *prev, uint32_t n,
                                         uint32_t reach, float *out) {
    differences_body<8>(cur, prev, n, reach, out);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(differences);

}  // namespace

uint64_t dsd_pan_project_fast(const uint8_t *luma, uint32_t width, uint32_t height, float *columns,
                              float *rows) {
    return dsd_pan_project.fast()(luma, width, height, columns, rows);
}

ZO_KVO_KERNEL_FAMILY(dsd_pan_project, dsd_pan_project_plain, project);

void dsd_pan_detrend_fast(float *p, float *scratch, uint32_t n, uint32_t reach) {
    dsd_pan_detrend.fast()(p, scratch, n, reach);
}

ZO_KVO_KERNEL_FAMILY(dsd_pan_detrend, dsd_pan_detrend_plain, detrend);

void dsd_pan_differences_fast(const float *cur, const float *prev, uint32_t n, uint32_t reach,
                              float *out) {
    if (n > kMaxEntries || reach > kMaxReach)
        return dsd_pan_differences_plain(cur, prev, n, reach, out);
    ZO_KVO_KERNEL_CHOSEN(differences)(cur, prev, n, reach, out);
}

ZO_KVO_KERNEL_TABLE_ENTRY(dsd_pan_differences, dsd_pan_differences_plain, dsd_pan_differences_fast,
                          dsd_pan_differences_fast);
