// The shading removal a chunk of cells at a time: the cells split into
// channels (sixteen at a time by byte shuffles with AVX2), each channel's
// quotients in vector lanes, the channels woven back into cells; the
// shading's application to a grid handed over uncorrected the same way, its
// products in registers. The integer
// quotient becomes a float division: the dividend is below 2^23 (a byte
// shifted by at most 15 bits, plus less than 2^15) and the gain a whole
// number from 1 to 65535, so the quotient is never within half a float step
// of the next integer above it (that distance is at least 1/gain, half a step
// below the quotient at most 1/(2 gain)), and its truncation is the integer
// quotient. More fraction bits, and processors without AVX2 (where four
// lanes and a split without shuffles gain nothing), take the plain form.
#include <algorithm>
#include <array>

#include "analysis/atbx_colour_chunks.h"
#include "analysis/atbx_shading_removal_kernel.h"
#include "analysis/atbx_vector_lanes.h"
#include "toolkit/kernel_dispatch.h"

namespace {

constexpr size_t k_chunk = 64;

using atbx_lanes::lanes;

struct chunk {
    alignas(32) uint8_t in[5][k_chunk];  // Gr, R, B, Gb, saturation
    alignas(32) uint8_t out[4][k_chunk];
    alignas(32) uint16_t gains[4][k_chunk];  // a short last chunk's, padded
    alignas(32) int32_t wide[k_chunk];       // one channel widened, then its results
};

ZO_KVO_KERNEL_BODY void split_plain(const rgbs_cell *cells, size_t from, size_t m, chunk &c) {
    for (size_t i = from; i < m; ++i) {
        c.in[0][i] = cells[i].gr;
        c.in[1][i] = cells[i].r;
        c.in[2][i] = cells[i].b;
        c.in[3][i] = cells[i].gb;
        c.in[4][i] = cells[i].saturation;
    }
}

ZO_KVO_KERNEL_BODY void weave_plain(const chunk &c, size_t from, size_t m, rgbs_cell *cells) {
    for (size_t i = from; i < m; ++i)
        cells[i] = {c.out[0][i], c.out[1][i], c.out[2][i], c.out[3][i], c.in[4][i]};
}

#if ZO_KVO_KERNEL_AVX2
// Byte j of output load q of sixteen woven cells takes byte (16 q + j) / 5 of
// the channel at offset (16 q + j) % 5.
constexpr std::array<uint8_t, 16> weave_mask(uint32_t o, uint32_t q) {
    std::array<uint8_t, 16> m{};
    for (uint32_t j = 0; j < 16; ++j) {
        const uint32_t at = 16 * q + j;
        m[j] = at % 5 == o ? uint8_t(at / 5) : uint8_t(0x80);
    }
    return m;
}

template <uint32_t O>
constexpr std::array<std::array<uint8_t, 16>, 5> weave_masks = {
    weave_mask(O, 0), weave_mask(O, 1), weave_mask(O, 2), weave_mask(O, 3), weave_mask(O, 4)};

template <uint32_t O>
ZO_KVO_TARGET_AVX2 inline __m128i woven_part(const __m128i (&ch)[5], int q) {
    return _mm_shuffle_epi8(
        ch[O], _mm_loadu_si128(reinterpret_cast<const __m128i *>(weave_masks<O>[q].data())));
}

ZO_KVO_TARGET_AVX2 inline __m128i woven(const __m128i (&ch)[5], int q) {
    return _mm_or_si128(_mm_or_si128(_mm_or_si128(woven_part<0>(ch, q), woven_part<1>(ch, q)),
                                     _mm_or_si128(woven_part<2>(ch, q), woven_part<3>(ch, q))),
                        woven_part<4>(ch, q));
}
#endif

// One channel of a chunk padded to whole lanes.
template <typename L>
ZO_KVO_KERNEL_BODY void quotients(const uint8_t *v, const uint16_t *gain, size_t m, uint32_t shift,
                                  int32_t *wide, uint8_t *out) {
    using I = typename L::i;
    using F = typename L::f;
    const int32_t one = int32_t(1u << shift);
    // Widened in a loop of its own, which the compiler packs; a vector
    // conversion of bytes moves each one through a scalar register.
    const size_t lanes = (m + L::n - 1) / L::n * L::n;
    for (size_t i = 0; i < lanes; ++i) wide[i] = v[i];
    for (size_t i = 0; i < m; i += L::n) {
        typename L::u16 gains;
        __builtin_memcpy(&gains, gain + i, sizeof gains);
        const I value = atbx_lanes::load<I>(wide + i), g = __builtin_convertvector(gains, I);
        const I n = (value << int32_t(shift)) + one - 1;
        const F q = __builtin_convertvector(n, F) / __builtin_convertvector(g == 0 ? 1 : g, F);
        const I k = __builtin_convertvector(q, I);
        const I held = k < 255 ? k : I{} + 255;
        const I result = g == 0 ? value : held;
        __builtin_memcpy(wide + i, &result, sizeof result);
    }
    // Narrowed in a loop of its own, which the compiler packs; a vector
    // conversion to bytes goes lane by lane.
    for (size_t i = 0; i < m; ++i) out[i] = uint8_t(wide[i]);
}

template <typename L>
ZO_KVO_KERNEL_BODY void remove_body(const atbx_shading_removal_pass &p) {
    // Zeroed: the lanes past a short last chunk read defined values.
    chunk c{};
    const uint16_t *const tables[4] = {p.gr, p.r, p.b, p.gb};
    for (size_t c0 = 0; c0 < p.cells; c0 += k_chunk) {
        const size_t m = std::min(k_chunk, p.cells - c0);
        size_t done = 0;
#if ZO_KVO_KERNEL_AVX2
        {
            using atbx_chunks::split_detail::channel;
            for (; done + 16 <= m; done += 16) {
                const uint8_t *bytes = reinterpret_cast<const uint8_t *>(p.in + c0 + done);
                __m128i in[5];
                for (int q = 0; q < 5; ++q)
                    in[q] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * q));
                const __m128i ch[5] = {channel<0>(in), channel<1>(in), channel<2>(in),
                                       channel<3>(in), channel<4>(in)};
                for (int k = 0; k < 5; ++k)
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(c.in[k] + done), ch[k]);
            }
        }
#endif
        split_plain(p.in + c0, done, m, c);
        for (size_t k = 0; k < 4; ++k) {
            const uint16_t *gains = tables[k] + c0;
            if (m < k_chunk) gains = std::copy_n(gains, m, c.gains[k]) - m;
            quotients<L>(c.in[k], gains, m, p.shift, c.wide, c.out[k]);
        }
        done = 0;
#if ZO_KVO_KERNEL_AVX2
        {
            for (; done + 16 <= m; done += 16) {
                __m128i ch[5];
                for (int k = 0; k < 4; ++k)
                    ch[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.out[k] + done));
                ch[4] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.in[4] + done));
                uint8_t *bytes = reinterpret_cast<uint8_t *>(p.out + c0 + done);
                for (int q = 0; q < 5; ++q)
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes + 16 * q), woven(ch, q));
            }
        }
#endif
        weave_plain(c, done, m, p.out + c0);
    }
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void remove_avx2(const atbx_shading_removal_pass &p) {
    remove_body<lanes<8>>(p);
}

// Sixteen cells' channel of gains applied in 16-bit lanes: the 24-bit
// product's low and high halves shifted down and joined, held at 255 when
// bits remain above the byte.
ZO_KVO_TARGET_AVX2 inline __m128i applied(__m128i values, const uint16_t *gains, __m128i shift,
                                          __m128i up) {
    const __m256i v = _mm256_cvtepu8_epi16(values);
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(gains));
    const __m256i lo = _mm256_mullo_epi16(v, g), hi = _mm256_mulhi_epu16(v, g);
    const __m256i joined = _mm256_or_si256(_mm256_srl_epi16(lo, shift), _mm256_sll_epi16(hi, up));
    const __m256i over = _mm256_cmpeq_epi16(_mm256_srl_epi16(hi, shift), _mm256_setzero_si256());
    const __m256i top = _mm256_set1_epi16(255);
    // Where high bits remain the lane takes 255; the rest at most 255, so
    // that the signed pack below keeps them.
    const __m256i held = _mm256_blendv_epi8(top, _mm256_min_epu16(joined, top), over);
    return _mm_packus_epi16(_mm256_castsi256_si128(held), _mm256_extracti128_si256(held, 1));
}

// The application sixteen cells at a time in registers; the last cells of
// the grid take the plain loop.
ZO_KVO_TARGET_AVX2 void apply_avx2(const atbx_shading_removal_pass &p) {
    using atbx_chunks::split_detail::channel;
    const __m128i shift = _mm_cvtsi32_si128(int(p.shift));
    const __m128i up = _mm_cvtsi32_si128(int(16 - p.shift));
    size_t i = 0;
    for (; i + 16 <= p.cells; i += 16) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(p.in + i);
        __m128i in[5];
        for (int q = 0; q < 5; ++q)
            in[q] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * q));
        const __m128i ch[5] = {applied(channel<0>(in), p.gr + i, shift, up),
                               applied(channel<1>(in), p.r + i, shift, up),
                               applied(channel<2>(in), p.b + i, shift, up),
                               applied(channel<3>(in), p.gb + i, shift, up), channel<4>(in)};
        uint8_t *out = reinterpret_cast<uint8_t *>(p.out + i);
        for (int q = 0; q < 5; ++q)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * q), woven(ch, q));
    }
    atbx_shading_removal_pass rest = p;
    rest.in += i;
    rest.out += i;
    rest.gr += i;
    rest.r += i;
    rest.b += i;
    rest.gb += i;
    rest.cells -= i;
    atbx_apply_shading_plain(rest);
}
#endif

using pass_form = void (*)(const atbx_shading_removal_pass &);

#if ZO_KVO_KERNEL_AVX2
// The AVX2 form where the fraction bits are within its reach (the quotient's
// float form is exact only for dividends below 2^23, the product's halves
// join only for shifts within their 16 bits); the plain one otherwise.
void run_form(pass_form avx2, pass_form plain, const atbx_shading_removal_pass &p) {
    if (p.shift <= 15) {
        avx2(p);
        return;
    }
    plain(p);
}

void removal_avx2(const atbx_shading_removal_pass &p) {
    run_form(remove_avx2, atbx_remove_shading_plain, p);
}

void application_avx2(const atbx_shading_removal_pass &p) {
    run_form(apply_avx2, atbx_apply_shading_plain, p);
}
#endif

// Without AVX2 the fast forms are the plain ones.
void removal_baseline(const atbx_shading_removal_pass &p) {
    atbx_remove_shading_plain(p);
}

void application_baseline(const atbx_shading_removal_pass &p) {
    atbx_apply_shading_plain(p);
}

}  // namespace

ZO_KVO_KERNEL_ENTRY_OF(atbx_remove_shading, atbx_remove_shading_plain,
                       ZO_KVO_KERNEL_FAST_FORMS(removal));
ZO_KVO_KERNEL_ENTRY_OF(atbx_apply_shading, atbx_apply_shading_plain,
                       ZO_KVO_KERNEL_FAST_FORMS(application));

void atbx_remove_shading_fast(const atbx_shading_removal_pass &p) {
    atbx_remove_shading.fast()(p);
}

void atbx_apply_shading_fast(const atbx_shading_removal_pass &p) {
    atbx_apply_shading.fast()(p);
}
