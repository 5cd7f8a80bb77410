// The counting pass in chunks of cells: the channels and bins of a chunk
// first, then counted, the frame histogram's counts spread over copies.
#include <algorithm>
#include <cstring>

#include "analysis/atbx_colour_chunks.h"
#include "analysis/atbx_frame_counts.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using namespace atbx_chunks;

// Eight bytes of an array in one load; the counting loops take their bins
// out of it by shifts, which leaves the load ports to the increments.
ZO_KVO_KERNEL_BODY uint64_t eight(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

ZO_KVO_KERNEL_BODY uint32_t next_byte(uint64_t &v) {
    const uint32_t b = uint32_t(v & 0xffu);
    v >>= 8;
    return b;
}

// A chunk's bytes out: a whole chunk is a copy of known size, which the
// compiler makes a few vector moves rather than a call.
ZO_KVO_KERNEL_BODY void copy_chunk(uint8_t *to, const uint8_t *from, size_t m) {
    if (m == k_chunk)
        std::memcpy(to, from, k_chunk);
    else
        std::memcpy(to, from, m);
}

// Cell i counts into copy i % copies of each array, and the copies are added
// into the caller's arrays at the end: neighbouring cells often share a bin,
// and in one array each increment would wait for the store of the one
// before. The counts are sums of integers, so their order is free.
template <size_t Copies, size_t Arrays>
struct split_counts {
    alignas(32) uint32_t c[Copies][Arrays][atbx_histogram_bins];

    ZO_KVO_KERNEL_BODY void clear() { std::memset(c, 0, sizeof c); }

    ZO_KVO_KERNEL_BODY void add_into(size_t array, uint32_t *to) const {
        for (size_t bin = 0; bin < atbx_histogram_bins; ++bin) {
            uint32_t sum = to[bin];
            for (size_t k = 0; k < Copies; ++k) sum += c[k][array][bin];
            to[bin] = sum;
        }
    }
};

template <bool Weighted>
constexpr size_t k_frame_copies = Weighted ? 2 : 4;

// Channels: the frame histogram's r, g and b; Levels: its luma, the
// luminance grid and, Weighted, the colour step's outputs.
template <bool Avx2, bool Weighted, bool Channels, bool Levels>
ZO_KVO_KERNEL_BODY void count_frame_body(const atbx_frame_counts &call) {
    static_assert(Levels || !Weighted, "the weighted counts are levels");
    constexpr size_t k_luma = Channels ? 3 : 0;
    split_counts<k_frame_copies<Weighted>, k_luma + (Levels ? 1 : 0)> f;
    f.clear();
    chunk_channels ch;
    chunk_bins bins;
    uint32_t weighted_total = 0;
    // One cell's frame counts into copy F.
    const auto count = [&]<size_t F>(uint32_t r, uint32_t g, uint32_t b, uint32_t l) {
        if constexpr (Channels) {
            ++f.c[F][0][r];
            ++f.c[F][1][g];
            ++f.c[F][2][b];
        }
        if constexpr (Levels) ++f.c[F][k_luma][l];
    };
    // The weighted counts go straight into the caller's arrays: spread over
    // copies they measured no faster, the colour step between them hiding the
    // wait.
    kvo_histogram *const wh = Weighted ? call.weighted : nullptr;
    uint32_t *const wr = wh ? wh->r : nullptr, *const wg = wh ? wh->g : nullptr,
                    *const wb = wh ? wh->b : nullptr, *const ws = wh ? wh->sum : nullptr,
                    *const wl = wh ? wh->luma : nullptr;
    const auto count_weighted = [&](uint32_t r, uint32_t g, uint32_t b, uint32_t s, uint32_t l,
                                    uint32_t weight) {
        wr[r] += weight;
        wg[g] += weight;
        wb[b] += weight;
        ws[s] += weight;
        wl[l] += weight;
        weighted_total += weight;
    };
    for (size_t i0 = 0; i0 < call.cell_count; i0 += k_chunk) {
        const size_t m = std::min(k_chunk, call.cell_count - i0);
        // Without a colour step the caller hands no weights.
        const uint8_t *weights = call.weights ? call.weights + i0 : nullptr;
#if ZO_KVO_KERNEL_AVX2
        if constexpr (Avx2) {
            split_cells_avx2(call.cells + i0, m, ch);
            if constexpr (Weighted) colour_bins_avx2(*call.colour, ch, m, bins);
        } else
#endif
        {
            split_cells(call.cells + i0, m, ch);
            if constexpr (Weighted) colour_bins(*call.colour, ch, m, bins);
        }
        if constexpr (Levels) copy_chunk(call.luminance + i0, ch.luma, m);
        if constexpr (Weighted)
            if (call.corrected) {
                copy_chunk(call.corrected[0] + i0, bins.r, m);
                copy_chunk(call.corrected[1] + i0, bins.g, m);
                copy_chunk(call.corrected[2] + i0, bins.b, m);
            }
        size_t i = 0;
        for (; i + 8 <= m; i += 8) {
            uint64_t r = 0, g = 0, b = 0, l = 0;
            if constexpr (Channels) {
                r = eight(ch.r + i);
                g = eight(ch.g + i);
                b = eight(ch.b + i);
            }
            if constexpr (Levels) l = eight(ch.luma + i);
            uint64_t br = 0, bg = 0, bb = 0, bs = 0, bl = 0, ww = 0;
            if constexpr (Weighted) {
                br = eight(bins.r + i);
                bg = eight(bins.g + i);
                bb = eight(bins.b + i);
                bs = eight(bins.sum + i);
                bl = eight(bins.luma + i);
                ww = eight(weights + i);
            }
            const auto one = [&]<size_t J>() {
                const uint32_t cr = next_byte(r), cg = next_byte(g), cb = next_byte(b),
                               cl = next_byte(l);
                count.template operator()<J % k_frame_copies<Weighted>>(cr, cg, cb, cl);
                if constexpr (Weighted) {
                    const uint32_t weight = next_byte(ww);
                    const uint32_t wr_bin = next_byte(br), wg_bin = next_byte(bg),
                                   wb_bin = next_byte(bb), ws_bin = next_byte(bs),
                                   wl_bin = next_byte(bl);
                    count_weighted(wr_bin, wg_bin, wb_bin, ws_bin, wl_bin, weight);
                }
            };
            one.template operator()<0>();
            one.template operator()<1>();
            one.template operator()<2>();
            one.template operator()<3>();
            one.template operator()<4>();
            one.template operator()<5>();
            one.template operator()<6>();
            one.template operator()<7>();
        }
        for (; i < m; ++i) {
            count.template operator()<0>(ch.r[i], ch.g[i], ch.b[i], ch.luma[i]);
            if constexpr (Weighted)
                count_weighted(bins.r[i], bins.g[i], bins.b[i], bins.sum[i], bins.luma[i],
                               weights[i]);
        }
    }
    kvo_histogram &frame = *call.frame;
    if constexpr (Channels) {
        f.add_into(0, frame.r);
        f.add_into(1, frame.g);
        f.add_into(2, frame.b);
    }
    if constexpr (Levels) f.add_into(k_luma, frame.luma);
    if constexpr (Weighted) atbx_finish_weighted(*wh, weighted_total);
}

#if ZO_KVO_KERNEL_AVX2
// The levels with the weighted histogram, as the runs of a frame ask for
// them, sixteen cells at a time from the cells to the increments: the split,
// the colour step and the bins stay in registers, and each bin goes to the
// counts by one byte extraction from its vector (shifts of the packed bytes
// took two instructions a byte). The increments are what the pass
// waits on (six stores a cell) and the vector work is a long chain of
// dependent steps: written one after the other they added up, so each step
// of the next sixteen cells sits between four cells' increments of these.
// Every count goes straight into the caller's six arrays, which it has
// cleared: local copies (two, cell by cell in turn) had to be cleared and
// added in for every frame, about as much work again as the increments of a
// small grid, and measured no faster at 80 x 60. The last cells of a grid of
// no multiple of sixteen take the chunk forms' scalar loops.
namespace fused {

// The arrays counted: the frame histogram's luma, then the weighted r, g, b,
// sum and luma.
struct caller_counts {
    uint32_t *frame_luma;
    uint32_t *weighted[5];
};

// One cell's counts.
ZO_KVO_KERNEL_BODY void count_one(const caller_counts &c, uint32_t luma, uint32_t weight,
                                  const uint32_t (&bins)[5]) {
    ++c.frame_luma[luma];
    for (size_t a = 0; a < 5; ++a) c.weighted[a][bins[a]] += weight;
}

ZO_KVO_TARGET_AVX2 inline uint64_t low_word(__m128i v) {
    return uint64_t(_mm_cvtsi128_si64(v));
}

ZO_KVO_TARGET_AVX2 inline uint64_t high_word(__m128i v) {
    return uint64_t(_mm_extract_epi64(v, 1));
}

// Sixteen cells' counts laid down for the increments, which read each byte
// as the index it is: taken out of registers instead (one extraction a byte),
// the sixteen cells being counted held seven registers through the next
// sixteen's colour step, which then spilled and reloaded its own. The AVX2
// form lays the arrays down two at a time.
struct staged_counts {
    alignas(16) uint8_t bins[5][16], luma[16], weights[16];
};

// Cells i..i+15's weights.
ZO_KVO_TARGET_AVX2 inline __m128i weights_of(const atbx_frame_counts &call, size_t i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(call.weights + i));
}

// The weights staged and added to the sums in two 64-bit lanes; their low 32
// bits are the total a cell-by-cell 32-bit sum gives.
ZO_KVO_TARGET_AVX2 inline void stage_weights(staged_counts &to, __m128i weights, __m128i &sums) {
    sums = _mm_add_epi64(sums, _mm_sad_epu8(weights, _mm_setzero_si128()));
    _mm_store_si128(reinterpret_cast<__m128i *>(to.weights), weights);
}

// Cell J of sixteen staged.
template <int J>
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void count_cell(const caller_counts &c,
                                                                 const staged_counts &s) {
    const uint32_t bins[5] = {s.bins[0][J], s.bins[1][J], s.bins[2][J], s.bins[3][J], s.bins[4][J]};
    count_one(c, s.luma[J], s.weights[J], bins);
}

// Cells B..B+3 of sixteen.
template <int B>
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void count_four(const caller_counts &c,
                                                                 const staged_counts &s) {
    count_cell<B>(c, s);
    count_cell<B + 1>(c, s);
    count_cell<B + 2>(c, s);
    count_cell<B + 3>(c, s);
}

// Sixteen cells' weighted bins as bytes: r, g, b, sum and luma.
struct sixteen_bins {
    __m128i bins[5];
};

// Cells i..i+15's luminance and corrected levels from their sixteen weighted
// bins of each kind and frame luma.
ZO_KVO_TARGET_AVX2 inline void store_levels(const atbx_frame_counts &call, size_t i,
                                            const sixteen_bins &b, __m128i luma) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(call.luminance + i), luma);
    if (uint8_t *const *planes = call.corrected)
        for (int j = 0; j < 3; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(planes[j] + i), b.bins[j]);
}

// Their counts staged.
ZO_KVO_TARGET_AVX2 inline void stage(staged_counts &to, const sixteen_bins &b, __m128i luma) {
    for (int a = 0; a < 5; ++a) _mm_store_si128(reinterpret_cast<__m128i *>(to.bins[a]), b.bins[a]);
    _mm_store_si128(reinterpret_cast<__m128i *>(to.luma), luma);
}

// Sixteen cells with AVX2, each cell's first four bytes (gr, r, b, gb) in a
// 32-bit lane of one of two vectors of eight, gathered at the cells' stride
// in one instruction each: split into channels by byte shuffles, three
// shuffles for every 16 bytes loaded and ORs to join them took three times
// the work. The channels come out of the lanes by a shuffle (r, b) or by
// multiply-adds of the bytes (the green and luma sums, at most 1020 in a
// 16-bit pair), which are the integer sums of the plain form.
struct gathered_cells {
    __m256i low, high;  // cells 0..7 and 8..15
};

namespace gather_detail {

// Byte o of each 32-bit lane, zero-extended to the lane.
ZO_KVO_TARGET_AVX2 inline __m256i lane_byte(__m256i v, int o) {
    const char z = char(0x80);
    const char b0 = char(o), b1 = char(o + 4), b2 = char(o + 8), b3 = char(o + 12);
    return _mm256_shuffle_epi8(
        v, _mm256_setr_epi8(b0, z, z, z, b1, z, z, z, b2, z, z, z, b3, z, z, z, b0, z, z, z, b1, z,
                            z, z, b2, z, z, z, b3, z, z, z));
}

// The sum of the lane's bytes that `pick` (one byte a channel, 0 or 1) names.
ZO_KVO_TARGET_AVX2 inline __m256i lane_sum(__m256i v, __m256i pick) {
    return _mm256_madd_epi16(_mm256_maddubs_epi16(v, pick), _mm256_set1_epi16(1));
}

ZO_KVO_TARGET_AVX2 inline __m256i greens(__m256i v) {
    return _mm256_srli_epi32(lane_sum(v, _mm256_set1_epi32(0x01000001)), 1);
}

ZO_KVO_TARGET_AVX2 inline __m256i lumas(__m256i v) {
    return _mm256_srli_epi32(lane_sum(v, _mm256_set1_epi32(0x01010101)), 2);
}

ZO_KVO_TARGET_AVX2 inline bins_detail::eight_bins bins_of(__m256i v,
                                                          const bins_detail::colour_vectors &k) {
    return bins_detail::bins_of_channels(_mm256_cvtepi32_ps(lane_byte(v, 1)),
                                         _mm256_cvtepi32_ps(greens(v)),
                                         _mm256_cvtepi32_ps(lane_byte(v, 2)), k);
}

// Two kinds of values in 0..255 for cells 0..7 (a, c) and 8..15 (b, d) as
// 32 bytes: the sixteen of the first kind in their order, then the second.
// Packed pairwise the bytes come out in the packs' lane order (dwords 0, 4,
// 1, 5, 2, 6, 3, 7), which one permute puts right for both kinds at once.
ZO_KVO_TARGET_AVX2 inline __m256i two_kinds(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i packed =
        _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

ZO_KVO_TARGET_AVX2 inline void store_low(uint8_t *to, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm256_castsi256_si128(v));
}

ZO_KVO_TARGET_AVX2 inline void store_high(uint8_t *to, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm256_extracti128_si256(v, 1));
}

}  // namespace gather_detail

// The colour step of sixteen cells in two vectors of eight, one at each of
// the two steps the counting loop puts it in (start, then finish).
struct eight_lanes {
    using constants = bins_detail::colour_vectors;
    using started = bins_detail::eight_bins;
    using channels = gathered_cells;
    // The bins and the frame luma as bytes in pairs of kinds: r and g, b and
    // the sum, the weighted luma and the frame luma.
    struct finished {
        __m256i rg, b_sum, lumas;
    };

    ZO_KVO_TARGET_AVX2 static constants constants_of(const atbx_colour &c) {
        return bins_detail::colour_vectors_of(c);
    }

    // Each gather reads bytes 0..3 of its eight cells and nothing past them.
    ZO_KVO_TARGET_AVX2 static channels split(const rgbs_cell *cells) {
        static_assert(sizeof(rgbs_cell) == 5 && offsetof(rgbs_cell, gr) == 0 &&
                      offsetof(rgbs_cell, r) == 1 && offsetof(rgbs_cell, b) == 2 &&
                      offsetof(rgbs_cell, gb) == 3);
        const __m256i stride = _mm256_setr_epi32(0, 5, 10, 15, 20, 25, 30, 35);
        const auto *at = reinterpret_cast<const int *>(cells);
        const auto *next = reinterpret_cast<const int *>(cells + 8);
        return {_mm256_i32gather_epi32(at, stride, 1), _mm256_i32gather_epi32(next, stride, 1)};
    }

    ZO_KVO_TARGET_AVX2 static started start(const channels &v, const constants &k) {
        return gather_detail::bins_of(v.low, k);
    }

    ZO_KVO_TARGET_AVX2 static finished finish(const started &p, const channels &v,
                                              const constants &k) {
        using gather_detail::lumas;
        using gather_detail::two_kinds;
        const bins_detail::eight_bins q = gather_detail::bins_of(v.high, k);
        return {two_kinds(p.r, q.r, p.g, q.g), two_kinds(p.b, q.b, p.sum, q.sum),
                two_kinds(p.luma, q.luma, lumas(v.low), lumas(v.high))};
    }

    ZO_KVO_TARGET_AVX2 static void store_levels(const atbx_frame_counts &call, size_t i,
                                                const finished &f) {
        using gather_detail::store_high;
        using gather_detail::store_low;
        store_high(call.luminance + i, f.lumas);
        if (uint8_t *const *planes = call.corrected) {
            store_low(planes[0] + i, f.rg);
            store_high(planes[1] + i, f.rg);
            store_low(planes[2] + i, f.b_sum);
        }
    }

    ZO_KVO_TARGET_AVX2 static void stage(staged_counts &to, const finished &f) {
        static_assert(offsetof(staged_counts, luma) == offsetof(staged_counts, bins[4]) + 16);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to.bins[0]), f.rg);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to.bins[2]), f.b_sum);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to.bins[4]), f.lumas);
    }
};

// The same in one vector of sixteen, each lane with the operations of the
// eight-lane step in their order. Zero-masked intrinsics, all lanes on,
// stand for the plain ones, whose undefined source GCC 12 takes for an
// uninitialised variable.
struct sixteen_lanes {
    struct constants {
        __m512 gain_r, gain_g, gain_b, m[9], half, top, zero, third;
    };
    static constexpr __mmask16 k_all = 0xffff;

    ZO_KVO_TARGET_AVX512 static __m512 wide(__m256 v) {
        return _mm512_maskz_broadcast_f32x8(k_all, v);
    }

    // The eight-lane step's constants, each in all sixteen lanes.
    ZO_KVO_TARGET_AVX512 static constants constants_of(const atbx_colour &c) {
        const bins_detail::colour_vectors n = bins_detail::colour_vectors_of(c);
        constants k{wide(n.gain_r), wide(n.gain_g), wide(n.gain_b), {},
                    wide(n.half),   wide(n.top),    wide(n.zero),   wide(n.third)};
        for (int j = 0; j < 9; ++j) k.m[j] = wide(n.m[j]);
        return k;
    }

    ZO_KVO_TARGET_AVX512 static __m512 floats(__m128i bytes) {
        return _mm512_maskz_cvtepi32_ps(k_all, _mm512_maskz_cvtepu8_epi32(k_all, bytes));
    }

    ZO_KVO_TARGET_AVX512 static __m512i bin(__m512 v, const constants &k) {
        return _mm512_maskz_cvttps_epi32(
            k_all, _mm512_maskz_min_ps(k_all, _mm512_maskz_max_ps(k_all, v, k.zero), k.top));
    }

    ZO_KVO_TARGET_AVX512 static __m512 row(const constants &k, int j, __m512 rg, __m512 gg,
                                           __m512 bg) {
        const __m512 t =
            _mm512_add_ps(_mm512_mul_ps(k.m[3 * j], rg), _mm512_mul_ps(k.m[3 * j + 1], gg));
        return _mm512_add_ps(_mm512_add_ps(t, _mm512_mul_ps(k.m[3 * j + 2], bg)), k.half);
    }

    // Values in 0..255 to bytes.
    ZO_KVO_TARGET_AVX512 static __m128i bytes(__m512i v) {
        return _mm512_maskz_cvtepi32_epi8(k_all, v);
    }

    // All of it at the first step.
    using started = sixteen_bins;
    using channels = sixteen_channels;
    struct finished {
        sixteen_bins bins;
        __m128i luma;
    };

    ZO_KVO_TARGET_AVX512 static channels split(const rgbs_cell *cells) {
        return split_sixteen(cells);
    }

    ZO_KVO_TARGET_AVX512 static void store_levels(const atbx_frame_counts &call, size_t i,
                                                  const finished &f) {
        fused::store_levels(call, i, f.bins, f.luma);
    }

    ZO_KVO_TARGET_AVX512 static void stage(staged_counts &to, const finished &f) {
        fused::stage(to, f.bins, f.luma);
    }

    ZO_KVO_TARGET_AVX512 static sixteen_bins start(const sixteen_channels &v, const constants &k) {
        const __m512 rg = _mm512_maskz_min_ps(k_all, _mm512_mul_ps(floats(v.r), k.gain_r), k.top);
        const __m512 gg = _mm512_maskz_min_ps(k_all, _mm512_mul_ps(floats(v.g), k.gain_g), k.top);
        const __m512 bg = _mm512_maskz_min_ps(k_all, _mm512_mul_ps(floats(v.b), k.gain_b), k.top);
        const __m512 r = row(k, 0, rg, gg, bg), g = row(k, 1, rg, gg, bg),
                     b = row(k, 2, rg, gg, bg);
        const __m512i br = bin(r, k), bgr = bin(g, k), bb = bin(b, k);
        const __m512i sum = bin(_mm512_mul_ps(_mm512_add_ps(_mm512_add_ps(r, g), b), k.third), k);
        const __m512i luma = _mm512_maskz_srli_epi32(
            k_all,
            _mm512_add_epi32(_mm512_add_epi32(br, _mm512_maskz_slli_epi32(k_all, bgr, 1)), bb), 2);
        return {{bytes(br), bytes(bgr), bytes(bb), bytes(sum), bytes(luma)}};
    }

    ZO_KVO_TARGET_AVX512 static finished finish(const started &b, const sixteen_channels &v,
                                                const constants &) {
        return {b, v.luma};
    }
};

template <class Lanes>
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void prepare_sixteen(
    const atbx_frame_counts &call, size_t i, const typename Lanes::constants &k, staged_counts &to,
    __m128i &weight_sums) {
    const typename Lanes::channels v = Lanes::split(call.cells + i);
    const typename Lanes::finished f = Lanes::finish(Lanes::start(v, k), v, k);
    Lanes::store_levels(call, i, f);
    Lanes::stage(to, f);
    stage_weights(to, weights_of(call, i), weight_sums);
}

}  // namespace fused

template <class Lanes>
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void count_levels_weighted_body(
    const atbx_frame_counts &given) {
    using namespace fused;
    // The call and its plane pointers held here: read through the caller's
    // records, each store of a level might have changed them for all the
    // compiler knows, and they were loaded again for every sixteen cells.
    atbx_frame_counts call = given;
    uint8_t *own_planes[3] = {};
    if (given.corrected) {
        for (int j = 0; j < 3; ++j) own_planes[j] = given.corrected[j];
        call.corrected = own_planes;
    }
    kvo_histogram &weighted = *call.weighted;
    const caller_counts c{call.frame->luma,
                          {weighted.r, weighted.g, weighted.b, weighted.sum, weighted.luma}};
    const typename Lanes::constants k = Lanes::constants_of(*call.colour);
    uint8_t *const *planes = call.corrected;
    const size_t n = call.cell_count;
    __m128i weight_sums = _mm_setzero_si128();
    size_t i = 0;
    if (n >= 16) {
        staged_counts staged;
        prepare_sixteen<Lanes>(call, 0, k, staged, weight_sums);
        for (i = 16; i + 16 <= n; i += 16) {
            const typename Lanes::channels v = Lanes::split(call.cells + i);
            count_four<0>(c, staged);
            const typename Lanes::started part = Lanes::start(v, k);
            count_four<4>(c, staged);
            const typename Lanes::finished ready = Lanes::finish(part, v, k);
            count_four<8>(c, staged);
            Lanes::store_levels(call, i, ready);
            const __m128i weights = weights_of(call, i);
            count_four<12>(c, staged);
            stage_weights(staged, weights, weight_sums);
            Lanes::stage(staged, ready);
        }
        count_four<0>(c, staged);
        count_four<4>(c, staged);
        count_four<8>(c, staged);
        count_four<12>(c, staged);
    }
    uint32_t weighted_total = uint32_t(low_word(weight_sums) + high_word(weight_sums));
    if (i < n) {
        const size_t m = n - i;
        chunk_channels ch;
        chunk_bins tail;
        split_cells(call.cells + i, m, ch);
        colour_bins(*call.colour, ch, m, tail);
        copy_chunk(call.luminance + i, ch.luma, m);
        if (planes) {
            copy_chunk(planes[0] + i, tail.r, m);
            copy_chunk(planes[1] + i, tail.g, m);
            copy_chunk(planes[2] + i, tail.b, m);
        }
        for (size_t j = 0; j < m; ++j) {
            const uint32_t weight = call.weights[i + j];
            count_one(c, ch.luma[j], weight,
                      {tail.r[j], tail.g[j], tail.b[j], tail.sum[j], tail.luma[j]});
            weighted_total += weight;
        }
    }
    atbx_finish_weighted(weighted, weighted_total);
}

[[gnu::noinline]] ZO_KVO_TARGET_AVX2 void count_levels_weighted_avx2(
    const atbx_frame_counts &call) {
    count_levels_weighted_body<fused::eight_lanes>(call);
}

[[gnu::noinline]] ZO_KVO_TARGET_AVX512 void count_levels_weighted_avx512(
    const atbx_frame_counts &call) {
    count_levels_weighted_body<fused::sixteen_lanes>(call);
}
#endif

// Each combination of parts is a function of its own: inlined side by side
// into one, the bodies measured more than twice as slow.
template <bool Weighted, bool Channels, bool Levels>
[[gnu::noinline]] void count_baseline_as(const atbx_frame_counts &call) {
    count_frame_body<false, Weighted, Channels, Levels>(call);
}
#if ZO_KVO_KERNEL_AVX2
template <bool Weighted, bool Channels, bool Levels>
[[gnu::noinline]] ZO_KVO_TARGET_AVX2 void count_avx2_as(const atbx_frame_counts &call) {
    if constexpr (Weighted && !Channels)
        count_levels_weighted_avx2(call);
    else
        count_frame_body<true, Weighted, Channels, Levels>(call);
}

// With AVX-512 only the levels with the weighted histogram take a wider
// form; the other parts run their AVX2 forms.
template <bool Weighted, bool Channels, bool Levels>
void count_avx512_as(const atbx_frame_counts &call) {
    if constexpr (Weighted && !Channels)
        count_levels_weighted_avx512(call);
    else
        count_avx2_as<Weighted, Channels, Levels>(call);
}
#endif

// The body for the call's parts, Form<Weighted, Channels, Levels>.
template <template <bool, bool, bool> class Form>
void count_frame_parts(const atbx_frame_counts &call) {
    const bool channels = call.parts & atbx_count_channels;
    if (!(call.parts & atbx_count_levels)) {
        if (channels) Form<false, true, false>::run(call);
    } else if (call.colour) {
        if (channels)
            Form<true, true, true>::run(call);
        else
            Form<true, false, true>::run(call);
    } else {
        if (channels)
            Form<false, true, true>::run(call);
        else
            Form<false, false, true>::run(call);
    }
}

template <bool Weighted, bool Channels, bool Levels>
struct baseline_form {
    static void run(const atbx_frame_counts &call) {
        count_baseline_as<Weighted, Channels, Levels>(call);
    }
};
#if ZO_KVO_KERNEL_AVX2
template <bool Weighted, bool Channels, bool Levels>
struct avx2_form {
    static void run(const atbx_frame_counts &call) {
        count_avx2_as<Weighted, Channels, Levels>(call);
    }
};
template <bool Weighted, bool Channels, bool Levels>
struct avx512_form {
    static void run(const atbx_frame_counts &call) {
        count_avx512_as<Weighted, Channels, Levels>(call);
    }
};
#endif

// The AVX2 form also splits the cells with byte shuffles and bins them in
// vectors of its own.
void count_frame_baseline(const atbx_frame_counts &call) {
    count_frame_parts<baseline_form>(call);
}
#if ZO_KVO_KERNEL_AVX2
void count_frame_avx2(const atbx_frame_counts &call) {
    count_frame_parts<avx2_form>(call);
}
void count_frame_avx512(const atbx_frame_counts &call) {
    count_frame_parts<avx512_form>(call);
}
#endif

ZO_KVO_KERNEL_WIDE_FAST_ENTRY(count_frame);

}  // namespace

void atbx_count_frame_fast(const atbx_frame_counts &call) {
    ZO_KVO_KERNEL_CHOSEN(count_frame)(call);
}

ZO_KVO_KERNEL_TABLE_ENTRY(atbx_count_frame, atbx_count_frame_plain, atbx_count_frame_fast,
                          atbx_count_frame_fast);
