// The fast form of ssim's per-call work. Each pixel goes through the gamma and
// noise tables once, and a reference that was the last call's current image
// not at all; both window passes then run row-major along contiguous
// rows, where the compiler vectorises them across pixels. Every output keeps
// the reference's operations in their order, so the bits are the same; the
// borders, where the edge pixel repeats, are padded or clamped once per row
// instead of tested per pixel.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "toolkit/kernel_dispatch.h"
#include "toolkit/ssim_kernel.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

template <int Half>
using taps = std::array<float, Half + 1>;

template <int Half>
ZO_KVO_KERNEL_BODY taps<Half> load_taps(const float *window) {
    taps<Half> k{};
    for (int d = 0; d <= Half; ++d) k[size_t(d)] = window[d];
    return k;
}

// Every pixel's gamma value and noise variance, looked up once. The current
// image's are kept for the next call, whose reference it usually is: a
// reference whose raw pixels and tables are those kept takes its values from
// there. The values depend on nothing else, so the kept ones are the ones a
// new look-up would give.
struct looked_up {
    const uint8_t *gamma_cur, *gamma_ref;
    const float *noise_cur, *noise_ref;
};

ZO_KVO_KERNEL_BODY void look_up(const ssim_workspace &ws, const uint8_t *__restrict image, size_t n,
                                int32_t pair) {
    const uint8_t *__restrict lut = ws.context.gamma_lut;
    const float *__restrict variance = ws.context.noise_variance;
    uint8_t *__restrict gamma = ws.pixel_gamma[pair];
    float *__restrict noise = ws.pixel_noise[pair];
    for (size_t i = 0; i < n; ++i) {
        const uint8_t p = image[i];
        gamma[i] = lut[p];
        noise[i] = variance[p];
    }
}

#if ZO_KVO_KERNEL_AVX2
// A noise table that is a step function of few steps, as the tables of the
// library's callers are: the first raw value of each step and its variance.
// A pixel's step is then the number of step starts it reaches, counted by
// byte comparisons, and its variance comes out of four byte shuffles, one for
// each byte of the steps' floats: much cheaper than gathering from the table.
struct noise_steps {
    static constexpr int kMax = 16;
    int count;
    uint8_t start[kMax];     // start[0] = 0
    uint8_t bytes[4][kMax];  // byte b of each step's variance
    uint32_t bits[kMax];     // each step's variance, its bits whole
};

// The steps start where an entry's bits differ from those of the entry
// before it (and at entry 0): found eight entries at a time, then taken in
// ascending order.
ZO_KVO_TARGET_AVX2 inline bool steps_of(const float *variance, noise_steps &steps) {
    steps = {};
    uint64_t starts[4] = {};
    const __m256i before_first = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    for (int q = 0; q < 32; ++q) {
        const __m256i entries =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(variance + 8 * q));
        // Entry 0 is compared with itself here and starts its step below.
        const __m256i before =
            q == 0 ? _mm256_permutevar8x32_epi32(entries, before_first)
                   : _mm256_loadu_si256(reinterpret_cast<const __m256i *>(variance + 8 * q - 1));
        const uint32_t same =
            uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(entries, before))));
        starts[q / 8] |= uint64_t(~same & 0xffu) << (8 * (q % 8));
    }
    starts[0] |= 1;
    int count = 0;
    for (uint64_t word : starts) count += std::popcount(word);
    if (count > noise_steps::kMax) return false;
    for (int wd = 0; wd < 4; ++wd)
        for (uint64_t bits = starts[wd]; bits != 0; bits &= bits - 1) {
            const int v = 64 * wd + std::countr_zero(bits);
            uint32_t value;
            std::memcpy(&value, variance + v, sizeof value);
            steps.start[steps.count] = uint8_t(v);
            steps.bits[steps.count] = value;
            for (int b = 0; b < 4; ++b) steps.bytes[b][steps.count] = uint8_t(value >> (8 * b));
            ++steps.count;
        }
    return true;
}

// A pixel's step, the number of step starts after the first that it reaches,
// counted four starts at a time, Groups groups: a start s is reached where
// the pixel, biased by 0x80, is above s - 1 biased alike as signed bytes, one
// comparison; the starts past the last are biased 0x7f, which no pixel is
// above.
template <int Groups>
ZO_KVO_TARGET_AVX2 inline __m256i step_of_avx2(const __m256i (&below)[noise_steps::kMax],
                                               __m256i biased) {
    __m256i step = _mm256_setzero_si256();
    for (int j = 0; j < 4 * Groups; ++j)
        step = _mm256_sub_epi8(step, _mm256_cmpgt_epi8(biased, below[j]));
    return step;
}

// The variances of 32 pixels through their steps, in pixel order.
ZO_KVO_TARGET_AVX2 inline void step_noise_avx2(const __m256i *planes, __m256i step,
                                               float *__restrict out) {
    const __m256i b0 = _mm256_shuffle_epi8(planes[0], step);
    const __m256i b1 = _mm256_shuffle_epi8(planes[1], step);
    const __m256i b2 = _mm256_shuffle_epi8(planes[2], step);
    const __m256i b3 = _mm256_shuffle_epi8(planes[3], step);
    // Bytes to 32-bit values within each 128-bit lane, then the lanes in order.
    const __m256i lo01 = _mm256_unpacklo_epi8(b0, b1), hi01 = _mm256_unpackhi_epi8(b0, b1);
    const __m256i lo23 = _mm256_unpacklo_epi8(b2, b3), hi23 = _mm256_unpackhi_epi8(b2, b3);
    const __m256i f0 = _mm256_unpacklo_epi16(lo01, lo23), f1 = _mm256_unpackhi_epi16(lo01, lo23);
    const __m256i f2 = _mm256_unpacklo_epi16(hi01, hi23), f3 = _mm256_unpackhi_epi16(hi01, hi23);
    __m256i *to = reinterpret_cast<__m256i *>(out);
    _mm256_storeu_si256(to, _mm256_permute2x128_si256(f0, f1, 0x20));
    _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(f2, f3, 0x20));
    _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(f0, f1, 0x31));
    _mm256_storeu_si256(to + 3, _mm256_permute2x128_si256(f2, f3, 0x31));
}

// The gamma values of 32 pixels x: each from the sixteen-entry shuffle of its
// high nibble's part of the table. The high nibble picks its part bit by bit,
// lowest bit first: a byte blend takes each byte's top bit, where the shift
// puts the bit. Each pair is picked as soon as both are there, so that few
// shuffled parts wait in registers.
ZO_KVO_TARGET_AVX2 inline __m256i gamma_of_avx2(const __m256i (&parts)[16], __m256i x) {
    const __m256i low = _mm256_and_si256(x, _mm256_set1_epi8(0x0f));
    const __m256i pick[4] = {_mm256_slli_epi16(x, 3), _mm256_slli_epi16(x, 2),
                             _mm256_slli_epi16(x, 1), x};
    __m256i quarter[4];
    for (int q = 0; q < 4; ++q) {
        const __m256i *four = parts + 4 * q;
        const __m256i first = _mm256_blendv_epi8(_mm256_shuffle_epi8(four[0], low),
                                                 _mm256_shuffle_epi8(four[1], low), pick[0]);
        const __m256i second = _mm256_blendv_epi8(_mm256_shuffle_epi8(four[2], low),
                                                  _mm256_shuffle_epi8(four[3], low), pick[0]);
        quarter[q] = _mm256_blendv_epi8(first, second, pick[1]);
    }
    return _mm256_blendv_epi8(_mm256_blendv_epi8(quarter[0], quarter[1], pick[2]),
                              _mm256_blendv_epi8(quarter[2], quarter[3], pick[2]), pick[3]);
}

// 32 pixels a step: the gamma values through the shuffles, the noise
// variances through Groups groups of steps, or (Groups 0) gathered 8 at a
// time from a table of more steps.
template <int Groups>
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void look_up_run_avx2(
    const ssim_workspace &ws, const uint8_t *__restrict image, size_t n, int32_t pair,
    const noise_steps &steps) {
    const uint8_t *lut = ws.context.gamma_lut;
    const float *variance = ws.context.noise_variance;
    uint8_t *__restrict gamma = ws.pixel_gamma[pair];
    float *__restrict noise = ws.pixel_noise[pair];
    __m256i parts[16];
    for (int h = 0; h < 16; ++h)
        parts[h] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(lut + 16 * h)));
    __m256i below[noise_steps::kMax], planes[4];
    for (int j = 0; j < noise_steps::kMax; ++j)
        below[j] =
            _mm256_set1_epi8(char(j + 1 < steps.count ? (steps.start[j + 1] - 1) ^ 0x80 : 0x7f));
    for (int b = 0; b < 4; ++b)
        planes[b] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(steps.bytes[b])));
    const __m256i bias = _mm256_set1_epi8(char(0x80));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(image + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(gamma + i), gamma_of_avx2(parts, x));
        if constexpr (Groups > 0) {
            step_noise_avx2(planes, step_of_avx2<Groups>(below, _mm256_xor_si256(x, bias)),
                            noise + i);
        } else {
            for (size_t q = 0; q < 32; q += 8) {
                const __m256i at = _mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(image + i + q)));
                _mm256_storeu_ps(noise + i + q, _mm256_i32gather_ps(variance, at, 4));
            }
        }
    }
    for (; i < n; ++i) {
        gamma[i] = lut[image[i]];
        noise[i] = variance[image[i]];
    }
}

// Out of line, whatever the optimiser's level: its five loops, inlined at
// both look-ups of a call, would only take room.
[[gnu::noinline]] ZO_KVO_TARGET_AVX2 void look_up_avx2(const ssim_workspace &ws,
                                                       const uint8_t *__restrict image, size_t n,
                                                       int32_t pair) {
    noise_steps steps;
    if (!steps_of(ws.context.noise_variance, steps)) {
        look_up_run_avx2<0>(ws, image, n, pair, steps);
        return;
    }
    // The starts after the first, in groups of four.
    switch ((steps.count - 1 + 3) / 4) {
        case 0:
        case 1:
            look_up_run_avx2<1>(ws, image, n, pair, steps);
            break;
        case 2:
            look_up_run_avx2<2>(ws, image, n, pair, steps);
            break;
        case 3:
            look_up_run_avx2<3>(ws, image, n, pair, steps);
            break;
        default:
            look_up_run_avx2<4>(ws, image, n, pair, steps);
            break;
    }
}
#endif

#if ZO_KVO_KERNEL_AVX2
// The same with AVX-512, 64 pixels a step: the high nibble picks its part
// through mask blends, and a pixel's step indexes its variance straight from
// a register of the steps' sixteen values. The zero-masked and merge-masked
// intrinsics, all lanes on, stand for the plain ones, whose undefined source
// GCC 12 takes for an uninitialised variable.
constexpr __mmask16 kAll16 = 0xffff;

ZO_KVO_TARGET_AVX512 inline void look_up_avx512(const ssim_workspace &ws,
                                                const uint8_t *__restrict image, size_t n,
                                                int32_t pair) {
    const uint8_t *lut = ws.context.gamma_lut;
    const float *variance = ws.context.noise_variance;
    uint8_t *__restrict gamma = ws.pixel_gamma[pair];
    float *__restrict noise = ws.pixel_noise[pair];
    __m512i parts[16];
    for (int h = 0; h < 16; ++h)
        parts[h] = _mm512_maskz_broadcast_i32x4(
            kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i *>(lut + 16 * h)));
    noise_steps steps;
    const bool stepped = steps_of(variance, steps);
    __m512i starts[noise_steps::kMax];
    for (int j = 0; j < noise_steps::kMax; ++j) starts[j] = _mm512_set1_epi8(char(steps.start[j]));
    const __m512i values = _mm512_loadu_si512(steps.bits);
    const __m512i nibble = _mm512_set1_epi8(0x0f), one = _mm512_set1_epi8(1);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i x = _mm512_loadu_si512(image + i);
        const __m512i low = _mm512_and_si512(x, nibble);
        __m512i part[16];
        for (int h = 0; h < 16; ++h) part[h] = _mm512_shuffle_epi8(parts[h], low);
        for (int bit = 0, count = 16; bit < 4; ++bit, count /= 2) {
            const __mmask64 pick = _mm512_test_epi8_mask(x, _mm512_set1_epi8(char(0x10 << bit)));
            for (int j = 0; j < count / 2; ++j)
                part[j] = _mm512_mask_blend_epi8(pick, part[2 * j], part[2 * j + 1]);
        }
        _mm512_storeu_si512(gamma + i, part[0]);
        if (stepped) {
            __m512i step = _mm512_setzero_si512();
            for (int j = 1; j < steps.count; ++j)
                step = _mm512_mask_add_epi8(step, _mm512_cmpge_epu8_mask(x, starts[j]), step, one);
            alignas(64) uint8_t step_of[64];
            _mm512_store_si512(step_of, step);
            for (int q = 0; q < 4; ++q) {
                const __m512i at = _mm512_maskz_cvtepu8_epi32(
                    kAll16, _mm_load_si128(reinterpret_cast<const __m128i *>(step_of + 16 * q)));
                _mm512_storeu_si512(noise + i + 16 * q,
                                    _mm512_maskz_permutexvar_epi32(kAll16, at, values));
            }
            continue;
        }
        for (size_t q = 0; q < 64; q += 16) {
            const __m512i at = _mm512_maskz_cvtepu8_epi32(
                kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i *>(image + i + q)));
            _mm512_storeu_ps(noise + i + q, _mm512_mask_i32gather_ps(_mm512_setzero_ps(), kAll16,
                                                                     at, variance, 4));
        }
    }
    for (; i < n; ++i) {
        gamma[i] = lut[image[i]];
        noise[i] = variance[image[i]];
    }
}
#endif

// Lanes names the form: 4 the baseline, 8 AVX2, 16 AVX-512.
template <int Lanes>
ZO_KVO_KERNEL_BODY void look_up_with(const ssim_workspace &ws, const uint8_t *image, size_t n,
                                     int32_t pair) {
#if ZO_KVO_KERNEL_AVX2
    if constexpr (Lanes == 16) {
        look_up_avx512(ws, image, n, pair);
        return;
    }
    if constexpr (Lanes == 8) {
        look_up_avx2(ws, image, n, pair);
        return;
    }
#endif
    look_up(ws, image, n, pair);
}

template <int Lanes>
ZO_KVO_KERNEL_BODY looked_up look_up_pixels(const ssim_call &call) {
    ssim_workspace &ws = *call.workspace;
    const ssim_context &ctx = *call.ctx;
    const size_t n = size_t(call.width) * size_t(call.height);
    const bool kept =
        ws.looked_up_pair >= 0 && size_t(ws.looked_up_count) == n &&
        std::memcmp(ws.looked_up_pixels, call.reference, n) == 0 &&
        std::memcmp(ws.looked_up_gamma_lut, ctx.gamma_lut, 256) == 0 &&
        std::memcmp(ws.looked_up_noise_variance, ctx.noise_variance, 256 * sizeof(float)) == 0;
    const int32_t ref = kept ? ws.looked_up_pair : 0, cur = 1 - ref;
    if (!kept) {
        look_up_with<Lanes>(ws, call.reference, n, ref);
        std::memcpy(ws.looked_up_gamma_lut, ctx.gamma_lut, 256);
        std::memcpy(ws.looked_up_noise_variance, ctx.noise_variance, 256 * sizeof(float));
    }
    look_up_with<Lanes>(ws, call.current, n, cur);
    std::memcpy(ws.looked_up_pixels, call.current, n);
    ws.looked_up_pair = cur;
    ws.looked_up_count = int32_t(n);
    return {ws.pixel_gamma[cur], ws.pixel_gamma[ref], ws.pixel_noise[cur], ws.pixel_noise[ref]};
}

// Vectors of Lanes floats: in the baseline form four, with AVX2 eight, with
// AVX-512 sixteen.
template <int Lanes>
struct lanes_of {
    using type [[gnu::vector_size(Lanes * sizeof(float))]] = float;
};
using lanes4 = lanes_of<4>::type;
using lanes8 = lanes_of<8>::type;
using lanes16 = lanes_of<16>::type;

// Through a reference: a vector returned by value would change the baseline
// form's calling convention.
template <typename V>
ZO_KVO_KERNEL_BODY void load_lanes(V &v, const float *p) {
    std::memcpy(&v, p, sizeof v);
}

// A vector of bytes as floats, through 32-bit integers: straight from the
// bytes, the compiler converts them one at a time.
template <size_t N>
struct bytes_and_ints {
    using bytes [[gnu::vector_size(N)]] = uint8_t;
    using ints [[gnu::vector_size(N * sizeof(int32_t))]] = int32_t;
};

template <typename V>
ZO_KVO_KERNEL_BODY void load_bytes(V &v, const uint8_t *p) {
    using bytes = typename bytes_and_ints<sizeof(V) / sizeof(float)>::bytes;
    using ints = typename bytes_and_ints<sizeof(V) / sizeof(float)>::ints;
    bytes b;
    std::memcpy(&b, p, sizeof b);
    v = __builtin_convertvector(__builtin_convertvector(b, ints), V);
}
#if ZO_KVO_KERNEL_AVX2
// GCC 12 widens the bytes one at a time even so; the processor does it in
// one instruction, or in the baseline form's two unpackings.
ZO_KVO_KERNEL_BODY void load_bytes(lanes4 &v, const uint8_t *p) {
    int32_t four;
    std::memcpy(&four, p, sizeof four);
    const __m128i zero = _mm_setzero_si128();
    v = lanes4(_mm_cvtepi32_ps(
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero)));
}
ZO_KVO_TARGET_AVX2 inline void load_bytes(lanes8 &v, const uint8_t *p) {
    v = lanes8(_mm256_cvtepi32_ps(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)))));
}
ZO_KVO_TARGET_AVX512 inline void load_bytes(lanes16 &v, const uint8_t *p) {
    v = lanes16(_mm512_maskz_cvtepi32_ps(
        kAll16,
        _mm512_maskz_cvtepu8_epi32(kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)))));
}
#endif

// A vector into one of the row pass's own lines. The builtin rather than
// std::memcpy: with _FORTIFY_SOURCE=3 the checked copy measures the room left
// in a local array at run time, cannot fold away, and calls the checking copy
// for every vector.
template <typename V>
ZO_KVO_KERNEL_BODY void store_lanes(float *p, const V &v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// The window along the rows of an image's gamma values: each row, or piece of
// a long row, goes into small padded lines (the value, its square and, with
// `other`, the product with the other image's value), the edge values
// repeating into the padding; then every output is the same weighted sum over
// the padded line, with no test at the borders, a vector of outputs at a
// time. A line not a whole number of vectors long takes its last vector again
// ending at its end, which writes the same values again.
constexpr ptrdiff_t kPiece = 256;

// The taps as vectors, each lane the same weight; made once and held in
// registers across a pass, where a weight taken from the taps' array would be
// read and broadcast again for every vector, the outputs' stores possibly
// having changed it.
template <int Half, int Lanes>
using vector_taps = typename lanes_of<Lanes>::type[Half + 1];

template <int Half, int Lanes>
ZO_KVO_KERNEL_BODY void spread_taps(vector_taps<Half, Lanes> &kv, const taps<Half> &k) {
    for (int d = 0; d <= Half; ++d) kv[d] = typename lanes_of<Lanes>::type{} + k[size_t(d)];
}

template <int Half, int Lanes>
ZO_KVO_KERNEL_BODY void window_vector(const float *line, float *out, ptrdiff_t x,
                                      const vector_taps<Half, Lanes> &kv) {
    using V = typename lanes_of<Lanes>::type;
    V centre;
    load_lanes(centre, line + x + Half);
    V s = kv[0] * centre;
    for (ptrdiff_t d = 1; d <= Half; ++d) {
        V before, after;
        load_lanes(before, line + x + Half - d);
        load_lanes(after, line + x + Half + d);
        s += kv[d] * (before + after);
    }
    std::memcpy(out + x, &s, sizeof s);
}

// The Count lines of a piece side by side, a vector of each at a time, so
// that one walk along the piece serves them all.
template <int Half, int Lanes, size_t Count>
ZO_KVO_KERNEL_BODY void window_lines(const std::array<const float *, Count> &lines,
                                     const std::array<float *, Count> &outs, ptrdiff_t count,
                                     const taps<Half> &k, const vector_taps<Half, Lanes> &kv) {
    if (count < Lanes) {
        for (size_t c = 0; c < Count; ++c)
            for (ptrdiff_t x = 0; x < count; ++x) {
                const float *line = lines[c];
                float s = k[0] * line[x + Half];
                for (ptrdiff_t d = 1; d <= Half; ++d)
                    s += k[size_t(d)] * (line[x + Half - d] + line[x + Half + d]);
                outs[c][x] = s;
            }
        return;
    }
    for (ptrdiff_t x = 0;; x += Lanes) {
        const ptrdiff_t at = std::min(x, count - Lanes);
        for (size_t c = 0; c < Count; ++c) window_vector<Half, Lanes>(lines[c], outs[c], at, kv);
        if (at == count - Lanes) break;
    }
}

struct row_outputs {
    float *mean, *square, *cross;  // window sums of the value, its square, the product
};

template <int Half, int Lanes, bool Cross>
ZO_KVO_KERNEL_BODY void window_rows(const uint8_t *gamma, const uint8_t *gamma_other,
                                    const row_outputs &out, ptrdiff_t w, ptrdiff_t h,
                                    const taps<Half> &k) {
    using V = typename lanes_of<Lanes>::type;
    // Room for the padding's last vector past the line's end.
    constexpr ptrdiff_t kLine = kPiece + 2 * Half + Lanes;
    alignas(64) float value[kLine], value2[kLine], product[Cross ? kLine : 1];
    vector_taps<Half, Lanes> kv;
    spread_taps<Half, Lanes>(kv, k);
    for (ptrdiff_t y = 0; y < h; ++y) {
        const uint8_t *__restrict row = gamma + y * w;
        const uint8_t *__restrict other_row = Cross ? gamma_other + y * w : nullptr;
        for (ptrdiff_t x0 = 0; x0 < w; x0 += kPiece) {
            const ptrdiff_t count = std::min(kPiece, w - x0);
            // line[j] holds column x0 - Half + j; columns lo..hi-1 exist.
            const ptrdiff_t lo = std::max<ptrdiff_t>(x0 - Half, 0);
            const ptrdiff_t hi = std::min(x0 + count + Half, w);
            const ptrdiff_t shift = Half - x0;
            // Entries from..to-1 take column x's values, a vector at a time:
            // the left padding before the columns are written over its last
            // vector's overreach, the right one after them, into the room.
            auto repeat = [&](ptrdiff_t from, ptrdiff_t to, ptrdiff_t x) {
                const float v = float(row[x]);
                const V values = V{} + v, squares = V{} + v * v;
                V products{};
                if constexpr (Cross) products += v * float(other_row[x]);
                for (ptrdiff_t j = from; j < to; j += Lanes) {
                    store_lanes(value + j, values);
                    store_lanes(value2 + j, squares);
                    if constexpr (Cross) store_lanes(product + j, products);
                }
            };
            repeat(0, lo + shift, lo);
            if (hi - lo < Lanes) {
                for (ptrdiff_t x = lo; x < hi; ++x) {
                    const float v = float(row[x]);
                    value[x + shift] = v;
                    value2[x + shift] = v * v;
                    if constexpr (Cross) product[x + shift] = v * float(other_row[x]);
                }
            } else {
                // Columns at..at + Lanes - 1 a step, the last vector again
                // ending at the last column if need be.
                for (ptrdiff_t x = lo;; x += Lanes) {
                    const ptrdiff_t at = std::min(x, hi - Lanes);
                    V v;
                    load_bytes(v, row + at);
                    store_lanes(value + at + shift, v);
                    const V squares = v * v;
                    store_lanes(value2 + at + shift, squares);
                    if constexpr (Cross) {
                        V other;
                        load_bytes(other, other_row + at);
                        const V products = v * other;
                        store_lanes(product + at + shift, products);
                    }
                    if (at == hi - Lanes) break;
                }
            }
            repeat(hi + shift, count + 2 * Half, hi - 1);
            const ptrdiff_t at = y * w + x0;
            if constexpr (Cross)
                window_lines<Half, Lanes, 3>({value, value2, product},
                                             {out.mean + at, out.square + at, out.cross + at},
                                             count, k, kv);
            else
                window_lines<Half, Lanes, 2>({value, value2}, {out.mean + at, out.square + at},
                                             count, k, kv);
        }
    }
}

// The window along the columns of a plane of row sums. Rows whose window
// reaches past the top or the bottom take the edge rows again; all others read
// the same offsets, so they run as one pass over the block of rows between.
// Every output adds its terms in the reference's order, all taps in one run
// (two runs through stored partial sums, to keep fewer row offsets live, were
// slower with AVX2 and no faster without).
template <int Half>
using row_offsets = std::array<ptrdiff_t, Half + 1>;

template <int Half>
ZO_KVO_KERNEL_BODY void window_span(const float *__restrict in, float *__restrict out,
                                    ptrdiff_t count, const row_offsets<Half> &up,
                                    const row_offsets<Half> &down, const taps<Half> &k) {
    for (ptrdiff_t i = 0; i < count; ++i) {
        float s = k[0] * in[i];
        for (ptrdiff_t d = 1; d <= Half; ++d)
            s += k[size_t(d)] * (in[i + up[size_t(d)]] + in[i + down[size_t(d)]]);
        out[i] = s;
    }
}

template <int Half>
ZO_KVO_KERNEL_BODY void window_columns(const float *in, float *out, ptrdiff_t w, ptrdiff_t h,
                                       const taps<Half> &k) {
    row_offsets<Half> up{}, down{};
    auto edge_row = [&](ptrdiff_t y) {
        for (ptrdiff_t d = 1; d <= Half; ++d) {
            up[size_t(d)] = (std::max<ptrdiff_t>(y - d, 0) - y) * w;
            down[size_t(d)] = (std::min<ptrdiff_t>(y + d, h - 1) - y) * w;
        }
        window_span<Half>(in + y * w, out + y * w, w, up, down, k);
    };
    const ptrdiff_t top = std::min<ptrdiff_t>(Half, h), bottom = std::max(top, h - Half);
    for (ptrdiff_t y = 0; y < top; ++y) edge_row(y);
    for (ptrdiff_t d = 1; d <= Half; ++d) {
        up[size_t(d)] = -d * w;
        down[size_t(d)] = d * w;
    }
    window_span<Half>(in + top * w, out + top * w, (bottom - top) * w, up, down, k);
    for (ptrdiff_t y = bottom; y < h; ++y) edge_row(y);
}

// The window along the columns, one strip of vector-wide columns at a time
// walking down the rows: the rows of the window stay in registers, so that
// each output row loads one new row instead of all eleven. The edge rows
// repeat by clamping the row loaded; an image not a whole number of strips
// wide takes its last strip again ending at the right edge, which writes the
// same values again. Every output adds its terms as the reference does.
template <int Half, typename V>
using strip_rows = V[2 * Half + 1];

// The terms d = D..Half of output row y + J of a strip whose registers r
// hold rows y + J - Half .. y + J + Half at r[(J + m) % (2 Half + 1)].
template <int Half, int J, int D, typename V>
ZO_KVO_KERNEL_BODY void add_pairs(V &s, const strip_rows<Half, V> &r, const V (&k)[Half + 1]) {
    if constexpr (D <= Half) {
        constexpr int N = 2 * Half + 1;
        s += k[D] * (r[(J + Half - D) % N] + r[(J + Half + D) % N]);
        add_pairs<Half, J, D + 1>(s, r, k);
    }
}

// Output rows y + J .. y + 2 Half of a strip, out at row y, while rows are
// left; after each row the register of its window's top row takes the row
// below the window's bottom, the last row once past it. Away from the
// bottom (Inside) every row is left and every row loaded lies above the last.
template <int Half, int J, bool Inside, typename V>
ZO_KVO_KERNEL_BODY void strip_steps(strip_rows<Half, V> &r, const V (&k)[Half + 1], float *out,
                                    ptrdiff_t rows_left, const float *&next, const float *last,
                                    ptrdiff_t w) {
    constexpr int N = 2 * Half + 1;
    if constexpr (J < N) {
        if (!Inside && rows_left <= J) return;
        V s = k[0] * r[(J + Half) % N];
        add_pairs<Half, J, 1>(s, r, k);
        std::memcpy(out + J * w, &s, sizeof s);
        load_lanes(r[J], next);
        if (Inside || next != last) next += w;
        strip_steps<Half, J + 1, Inside>(r, k, out, rows_left, next, last, w);
    }
}

template <int Half, int Lanes>
ZO_KVO_KERNEL_BODY void window_strip(const float *in, float *out, ptrdiff_t w, ptrdiff_t h,
                                     const taps<Half> &taps_in) {
    using V = typename lanes_of<Lanes>::type;
    constexpr int N = 2 * Half + 1;
    vector_taps<Half, Lanes> k;
    spread_taps<Half, Lanes>(k, taps_in);
    // Rows above the top are the top row; those below row h - 1 are row h - 1.
    strip_rows<Half, V> r;
    load_lanes(r[0], in);
    for (int m = 1; m <= Half; ++m) r[m] = r[0];
    for (int m = Half + 1; m < N; ++m)
        load_lanes(r[m], in + std::min<ptrdiff_t>(m - Half, h - 1) * w);
    const float *last = in + (h - 1) * w;
    const float *next = in + std::min<ptrdiff_t>(Half + 1, h - 1) * w;
    // One turn of the registers every N rows; a turn from row y loads rows
    // up to y + N + Half.
    ptrdiff_t y = 0;
    for (; y + N + Half < h - 1; y += N)
        strip_steps<Half, 0, true>(r, k, out + y * w, h - y, next, last, w);
    for (; y < h; y += N) strip_steps<Half, 0, false>(r, k, out + y * w, h - y, next, last, w);
}

template <int Half, int Lanes>
ZO_KVO_KERNEL_BODY void window_columns_strips(const float *in, float *out, ptrdiff_t w, ptrdiff_t h,
                                              const taps<Half> &k) {
    if (Half == 0 || w < Lanes) {
        window_columns<Half>(in, out, w, h, k);
        return;
    }
    for (ptrdiff_t x = 0;; x += Lanes) {
        const ptrdiff_t at = std::min<ptrdiff_t>(x, w - Lanes);
        window_strip<Half, Lanes>(in + at, out + at, w, h, k);
        if (at == w - Lanes) break;
    }
}

ZO_KVO_KERNEL_BODY void variance_from_moments(const float *__restrict mean, float *__restrict e,
                                              size_t n) {
    for (size_t i = 0; i < n; ++i) e[i] = std::max(e[i] - mean[i] * mean[i], 0.0f);
}

// Mean and variance of the reference into its pair, through the scratch planes.
template <int Half, int Lanes>
ZO_KVO_KERNEL_BODY void reference_statistics(const ssim_call &call, const looked_up &pixels,
                                             const taps<Half> &k) {
    ssim_context &ctx = *call.ctx;
    const ptrdiff_t w = call.width, h = call.height;
    window_rows<Half, Lanes, false>(pixels.gamma_ref, nullptr,
                                    {ctx.mean_product, ctx.ssim_map, nullptr}, w, h, k);
    window_columns_strips<Half, Lanes>(ctx.mean_product, call.mean_ref, w, h, k);
    window_columns_strips<Half, Lanes>(ctx.ssim_map, call.var_ref, w, h, k);
    variance_from_moments(call.mean_ref, call.var_ref, size_t(w) * size_t(h));
}

// Where the current image's statistics lie for the map. The row pass fills
// the three scratch planes; each column pass writes into the plane the one
// before it freed; the map then turns every plane, pixel by pixel, into what
// the call leaves in it.
struct current_planes {
    float *mean;            // mean of current
    float *e_then_mp;       // second moment of current, then the mean product
    float *cross_then_map;  // cross moment, then the SSIM map
};

template <int Half, int Lanes>
ZO_KVO_KERNEL_BODY current_planes current_statistics(const ssim_call &call, const looked_up &pixels,
                                                     const taps<Half> &k) {
    ssim_context &ctx = *call.ctx;
    const ptrdiff_t w = call.width, h = call.height;
    window_rows<Half, Lanes, true>(pixels.gamma_cur, pixels.gamma_ref,
                                   {ctx.mean_product, ctx.ssim_map, ctx.cross_scratch}, w, h, k);
    window_columns_strips<Half, Lanes>(ctx.mean_product, call.mean_cur, w, h, k);
    window_columns_strips<Half, Lanes>(ctx.ssim_map, ctx.mean_product, w, h, k);
    window_columns_strips<Half, Lanes>(ctx.cross_scratch, ctx.ssim_map, w, h, k);
    return {call.mean_cur, ctx.mean_product, ctx.ssim_map};
}

// max(x, 0) and min(x, 1) as the reference takes them: x < 0 ? 0 : x keeps a
// NaN and a -0, x < 1 ? x : 1 turns a NaN into 1. The processor's maximum and
// minimum return their second operand when either is NaN or both are equal,
// which gives the same, in one instruction where the compiler would spend two.
// Through references, as load_lanes.
ZO_KVO_KERNEL_BODY void not_below_zero(float &x) {
    x = std::max(x, 0.0f);
}
ZO_KVO_KERNEL_BODY void at_most_one(float &x) {
    x = x < 1.0f ? x : 1.0f;
}
template <typename V>
ZO_KVO_KERNEL_BODY void not_below_zero(V &x) {
    x = x < V{} ? V{} : x;
}
template <typename V>
ZO_KVO_KERNEL_BODY void at_most_one(V &x) {
    x = x < V{} + 1.0f ? x : V{} + 1.0f;
}
#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 inline void not_below_zero(lanes8 &x) {
    x = lanes8(_mm256_max_ps(_mm256_setzero_ps(), __m256(x)));
}
ZO_KVO_TARGET_AVX2 inline void at_most_one(lanes8 &x) {
    x = lanes8(_mm256_min_ps(__m256(x), _mm256_set1_ps(1.0f)));
}
ZO_KVO_TARGET_AVX512 inline void not_below_zero(lanes16 &x) {
    x = lanes16(_mm512_maskz_max_ps(kAll16, _mm512_setzero_ps(), __m512(x)));
}
ZO_KVO_TARGET_AVX512 inline void at_most_one(lanes16 &x) {
    x = lanes16(_mm512_maskz_min_ps(kAll16, __m512(x), _mm512_set1_ps(1.0f)));
}
#endif

// The planes the map reads and rewrites, each at the same pixel.
struct similarity_planes {
    const float *mean_cur, *mean_ref, *var_ref;
    float *e_then_mp;       // second moment of current, then the mean product
    float *cross_then_map;  // cross moment, then the SSIM map
    float *var_cur, *cov;
    const float *noise_cur, *noise_ref;
};

// Variance, covariance, mean product and SSIM of the T-wide run of pixels at
// i (T a float or a vector of them); the SSIM also into s.
template <typename T>
ZO_KVO_KERNEL_BODY void similarity_at(T &s, const similarity_planes &p, size_t i) {
    T mc, mr, e, cross, var_ref, noise_cur, noise_ref;
    std::memcpy(&mc, p.mean_cur + i, sizeof mc);
    std::memcpy(&mr, p.mean_ref + i, sizeof mr);
    std::memcpy(&e, p.e_then_mp + i, sizeof e);
    std::memcpy(&cross, p.cross_then_map + i, sizeof cross);
    std::memcpy(&var_ref, p.var_ref + i, sizeof var_ref);
    std::memcpy(&noise_cur, p.noise_cur + i, sizeof noise_cur);
    std::memcpy(&noise_ref, p.noise_ref + i, sizeof noise_ref);
    T var_cur = e - mc * mc;
    not_below_zero(var_cur);
    const T mp = mc * mr;
    const T cov = cross - mp;
    std::memcpy(p.var_cur + i, &var_cur, sizeof var_cur);
    std::memcpy(p.e_then_mp + i, &mp, sizeof mp);
    std::memcpy(p.cov + i, &cov, sizeof cov);
    T vc = var_cur - noise_cur, vr = var_ref - noise_ref;
    not_below_zero(vc);
    not_below_zero(vr);
    s = (2.0f * mp + kSsimC1) * (2.0f * cov + kSsimC2) /
        ((mc * mc + mr * mr + kSsimC1) * (vc + vr + kSsimC2));
    at_most_one(s);
    std::memcpy(p.cross_then_map + i, &s, sizeof s);
}

// The map of n pixels and its sum. Each eight pixels' SSIM joins the chains
// as it comes out, one vector addition, in the order ssim_map_add takes;
// with no sum carried from pixel to pixel, the pixels run in vector lanes.
template <int Lanes>
ZO_KVO_KERNEL_BODY float similarity(const similarity_planes &p, size_t n) {
    using V = typename lanes_of<Lanes>::type;
    static_assert(kSsimMapChains == 8 && (Lanes == 4 || Lanes == 8 || Lanes == 16));
    // The chains in vectors: two of four lanes, one of eight; sixteen lanes
    // add their halves to one of eight in turn. (Four-lane halves of one
    // eight-lane vector would live in memory across the loop.)
    using chains = typename lanes_of<Lanes == 4 ? 4 : 8>::type;
    constexpr size_t kVectors = Lanes == 4 ? 2 : 1;
    constexpr size_t kStep = Lanes == 4 ? 8 : size_t(Lanes);
    chains chain[kVectors] = {};
    size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        V s;
        similarity_at(s, p, i);
        if constexpr (Lanes == 4) {
            chain[0] += s;
            similarity_at(s, p, i + 4);
            chain[1] += s;
        } else if constexpr (Lanes == 8) {
            chain[0] += s;
        } else {
            chain[0] += __builtin_shufflevector(s, s, 0, 1, 2, 3, 4, 5, 6, 7);
            chain[0] += __builtin_shufflevector(s, s, 8, 9, 10, 11, 12, 13, 14, 15);
        }
    }
    float sums[kSsimMapChains];
    std::memcpy(sums, chain, sizeof sums);
    for (size_t c = 0; i < n; ++i, c = (c + 1) % kSsimMapChains) {
        float s;
        similarity_at(s, p, i);
        sums[c] += s;
    }
    return join_chains(sums);
}

// Sums of `count` side-by-side blocks of width bw over rows y0..y1-1, each
// block adding its pixels row by row, left to right, as the reference does;
// the blocks' sums are independent chains that run in parallel.
template <int Count>
ZO_KVO_KERNEL_BODY void sum_blocks(const float *map, int64_t w, int64_t y0, int64_t y1, int64_t x0,
                                   int64_t bw, float *sums) {
    std::array<float, Count> s{};
    for (int64_t y = y0; y < y1; ++y) {
        const float *row = map + size_t(y) * size_t(w) + size_t(x0);
        for (int64_t j = 0; j < bw; ++j)
            for (int c = 0; c < Count; ++c) s[size_t(c)] += row[c * bw + j];
    }
    for (int c = 0; c < Count; ++c) sums[c] = s[size_t(c)];
}

ZO_KVO_KERNEL_BODY void block_means(const ssim_call &call, float global) {
    constexpr int32_t kSide = 8;
    const int64_t w = call.width, h = call.height;
    const int64_t bw = int32_t(std::ceil(float(call.width) / float(call.grid_cols)));
    const int64_t bh = int32_t(std::ceil(float(call.height) / float(call.grid_rows)));
    const float *map = call.ctx->ssim_map;
    for (int32_t r = 0; r < call.grid_rows; ++r) {
        const int64_t y0 = int64_t(r) * bh, y1 = std::min(y0 + bh, h);
        float *out = call.blocks + size_t(r) * size_t(call.grid_cols);
        int32_t c = 0;
        // Groups of blocks wholly inside the image, then one at a time.
        for (; y1 > y0 && c + kSide <= call.grid_cols && (int64_t(c) + kSide) * bw <= w; c += kSide)
            sum_blocks<kSide>(map, w, y0, y1, int64_t(c) * bw, bw, out + c);
        for (; c < call.grid_cols; ++c) {
            const int64_t x0 = int64_t(c) * bw, x1 = std::min(x0 + bw, w);
            if (x1 <= x0 || y1 <= y0) {
                out[c] = global;
                continue;
            }
            float sum = 0.0f;
            for (int64_t y = y0; y < y1; ++y)
                for (int64_t x = x0; x < x1; ++x) sum += map[size_t(y) * size_t(w) + size_t(x)];
            out[c] = sum;
        }
        for (c = 0; c < call.grid_cols; ++c) {
            const int64_t x0 = int64_t(c) * bw, x1 = std::min(x0 + bw, w);
            if (x1 > x0 && y1 > y0) out[c] /= float((x1 - x0) * (y1 - y0));
        }
    }
}

// The column pass's strips are one vector of Lanes wide.
template <int Half, int Lanes>
ZO_KVO_KERNEL_BODY float ssim_with(const ssim_call &call) {
    const ptrdiff_t w = call.width, h = call.height;
    const auto k = load_taps<Half>(call.window);
    const looked_up pixels = look_up_pixels<Lanes>(call);
    if (call.recompute_reference) reference_statistics<Half, Lanes>(call, pixels, k);
    const current_planes p = current_statistics<Half, Lanes>(call, pixels, k);

    const size_t n = size_t(w) * size_t(h);
    const similarity_planes planes{p.mean,
                                   call.mean_ref,
                                   call.var_ref,
                                   p.e_then_mp,
                                   p.cross_then_map,
                                   call.var_cur,
                                   call.ctx->cross_covariance,
                                   pixels.noise_cur,
                                   pixels.noise_ref};
    const float mean = similarity<Lanes>(planes, n) / float(n);
    if (call.blocks) block_means(call, mean);
    return mean;
}

template <int Lanes>
ZO_KVO_KERNEL_BODY float ssim_fast_body(const ssim_call &call) {
    return call.half == 0 ? ssim_with<0, Lanes>(call) : ssim_with<5, Lanes>(call);
}

float ssim_fast_baseline(const ssim_call &call) {
    return ssim_fast_body<4>(call);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 float ssim_fast_avx2(const ssim_call &call) {
    return ssim_fast_body<8>(call);
}

ZO_KVO_TARGET_AVX512 float ssim_fast_avx512(const ssim_call &call) {
    return ssim_fast_body<16>(call);
}
#endif

ZO_KVO_KERNEL_WIDE_FAST_ENTRY(ssim_fast);

}  // namespace

float ssim_fast(const ssim_call &call) {
    if (call.width == 0 || call.height == 0 || !call.workspace) return -1.0f;
    return ZO_KVO_KERNEL_CHOSEN(ssim_fast)(call);
}

ZO_KVO_KERNEL_TABLE_ENTRY(ssim_measure, ssim_plain, ssim_fast, ssim_fast);

}  // namespace zo
