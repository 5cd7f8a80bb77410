// The fast form of the nearest-neighbour scalers: the source column of every
// output column is found once per call instead of once per pixel, and an
// output row that takes the same source row as the one before it is a copy of
// that row. Block maxima take the column maxima of the block's rows first,
// and narrow blocks their maximum from maxima over runs of columns.
// Single values of 32 bits take eight output columns at a time with AVX2.
// Every output is the very source element (or maximum) the reference takes.
#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "toolkit/kernel_dispatch.h"
#include "toolkit/resize_fast.h"
#include "toolkit/resize_nearest_index.h"
#include "toolkit/resize_nearest_kernel.h"

namespace zo::fast {

namespace {

constexpr uint32_t kStrip = 512;
constexpr size_t kNone = SIZE_MAX;

// Copies output row i from the output row before it when both take source
// row `row`; returns true when it did.
template <typename T>
bool repeat_row(T *out_row, size_t row_elements, size_t row, size_t &previous) {
    const bool same = row == previous;
    if (same) std::memcpy(out_row, out_row - row_elements, row_elements * sizeof(T));
    previous = row;
    return same;
}

}  // namespace

void nearest_interleaved(const int32_t *src, uint32_t src_w, uint32_t src_h, uint32_t channels,
                         int32_t *dst, uint32_t dst_w, uint32_t dst_h) {
    const uint32_t step_x = (src_w << 16) / dst_w + 1;
    const uint32_t step_y = (src_h << 16) / dst_h + 1;
    const size_t row_elements = size_t(dst_w) * channels;
    std::array<uint32_t, kStrip> column;
    for (uint32_t j0 = 0; j0 < dst_w; j0 += kStrip) {
        const uint32_t count = std::min(kStrip, dst_w - j0);
        for (uint32_t c = 0; c < count; ++c)
            column[c] = uint32_t(nearest::index_at(uint64_t(j0 + c) * step_x, src_w));
        size_t previous = kNone;
        for (uint32_t i = 0; i < dst_h; ++i) {
            const size_t row = nearest::index_at(uint64_t(i) * step_y, src_h);
            int32_t *out = dst + size_t(i) * row_elements + size_t(j0) * channels;
            // Strips after the first copy only their own columns of the row.
            if (j0 == 0 && count == dst_w) {
                if (repeat_row(out, row_elements, row, previous)) continue;
            }
            const int32_t *in = src + row * src_w * channels;
            if (channels == 1) {
                for (uint32_t c = 0; c < count; ++c) out[c] = in[column[c]];
            } else {
                for (uint32_t c = 0; c < count; ++c)
                    std::memcpy(out + size_t(c) * channels, in + size_t(column[c]) * channels,
                                channels * sizeof(int32_t));
            }
        }
    }
}

#if ZO_KVO_KERNEL_AVX2

namespace {

constexpr uint32_t kLanes = 8;

// One value a pixel, in AVX2 lanes: each eight output columns are a
// permutation of eight consecutive values of the source row, where their
// source columns lie within eight (always so when the row is enlarged), each
// stored at once into every output row that takes the same source row.
// Needs src_w >= 8 and dst_w <= kStrip.
ZO_KVO_TARGET_AVX2 void nearest_single_avx2(const int32_t *src, uint32_t src_w, uint32_t src_h,
                                            int32_t *dst, uint32_t dst_w, uint32_t dst_h) {
    const uint32_t step_x = (src_w << 16) / dst_w + 1;
    const uint32_t step_y = (src_h << 16) / dst_h + 1;
    std::array<uint32_t, kStrip> column;
    for (uint32_t c = 0; c < dst_w; ++c)
        column[c] = uint32_t(nearest::index_at(uint64_t(c) * step_x, src_w));
    // Source columns only grow along the row, so an eight whose last column
    // lies within eight of its first loads from its first, moved back where
    // eight values from there would leave the row; the others are taken one
    // by one.
    const uint32_t groups = dst_w / kLanes;
    std::array<uint32_t, kStrip / kLanes> first;
    __m256i order[kStrip / kLanes];
    uint64_t permuted = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t *at = column.data() + g * kLanes;
        first[g] = std::min(at[0], src_w - kLanes);
        if (at[kLanes - 1] - first[g] >= kLanes) continue;
        permuted |= uint64_t{1} << g;
        order[g] = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)),
                                    _mm256_set1_epi32(int32_t(first[g])));
    }
    const uint32_t whole = groups * kLanes;
    for (uint32_t i = 0; i < dst_h;) {
        const size_t row = nearest::index_at(uint64_t(i) * step_y, src_h);
        uint32_t end = i + 1;
        while (end < dst_h && nearest::index_at(uint64_t(end) * step_y, src_h) == row) ++end;
        const int32_t *in = src + row * src_w;
        int32_t *out = dst + size_t(i) * dst_w;
        int32_t *const out_end = dst + size_t(end) * dst_w;
        for (uint32_t g = 0; g < groups; ++g) {
            int32_t *to = out + g * kLanes;
            if ((permuted >> g) & 1u) {
                const __m256i v = _mm256_permutevar8x32_epi32(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + first[g])), order[g]);
                for (; to < out_end; to += dst_w)
                    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), v);
            } else {
                for (uint32_t l = 0; l < kLanes; ++l) {
                    const int32_t value = in[column[g * kLanes + l]];
                    for (int32_t *at = to + l; at < out_end; at += dst_w) *at = value;
                }
            }
        }
        for (uint32_t c = whole; c < dst_w; ++c) {
            const int32_t value = in[column[c]];
            for (int32_t *at = out + c; at < out_end; at += dst_w) *at = value;
        }
        i = end;
    }
}

void nearest_interleaved_avx2(const int32_t *src, uint32_t src_w, uint32_t src_h, uint32_t channels,
                              int32_t *dst, uint32_t dst_w, uint32_t dst_h) {
    // A row made narrower has eights whose columns spread wider than a
    // register: the one-by-one form serves it.
    if (channels == 1 && src_w >= kLanes && dst_w >= src_w && dst_w <= kStrip)
        nearest_single_avx2(src, src_w, src_h, dst, dst_w, dst_h);
    else
        nearest_interleaved(src, src_w, src_h, channels, dst, dst_w, dst_h);
}

void nearest_scale_u32_avx2(const uint32_t *src, int32_t src_w, int32_t src_h, uint32_t *dst,
                            int32_t dst_w, int32_t dst_h) {
    nearest_interleaved_avx2(reinterpret_cast<const int32_t *>(src), uint32_t(src_w),
                             uint32_t(src_h), 1, reinterpret_cast<int32_t *>(dst), uint32_t(dst_w),
                             uint32_t(dst_h));
}

}  // namespace

#else

namespace {

void nearest_interleaved_avx2(const int32_t *src, uint32_t src_w, uint32_t src_h, uint32_t channels,
                              int32_t *dst, uint32_t dst_w, uint32_t dst_h) {
    nearest_interleaved(src, src_w, src_h, channels, dst, dst_w, dst_h);
}

void nearest_scale_u32_avx2(const uint32_t *src, int32_t src_w, int32_t src_h, uint32_t *dst,
                            int32_t dst_w, int32_t dst_h) {
    nearest_scale_u32(src, src_w, src_h, dst, dst_w, dst_h);
}

}  // namespace

#endif

void upscale_nearest(const uint16_t *src, uint16_t *dst, uint16_t src_w, uint16_t src_h,
                     uint16_t dst_w, uint16_t dst_h) {
    const float rx = float(src_w) / float(dst_w);
    const float ry = float(src_h) / float(dst_h);
    std::array<uint32_t, kStrip> column;
    for (uint32_t j0 = 0; j0 < dst_w; j0 += kStrip) {
        const uint32_t count = std::min<uint32_t>(kStrip, dst_w - j0);
        for (uint32_t c = 0; c < count; ++c)
            column[c] = uint32_t(nearest::edge_index(j0 + c + 1, rx, false, src_w));
        size_t previous = kNone;
        for (uint32_t r = 0; r < dst_h; ++r) {
            const size_t row = nearest::edge_index(r + 1, ry, false, src_h);
            uint16_t *out = dst + size_t(r) * dst_w + j0;
            if (j0 == 0 && count == dst_w && repeat_row(out, dst_w, row, previous)) continue;
            const uint16_t *in = src + row * src_w;
            for (uint32_t c = 0; c < count; ++c) out[c] = in[column[c]];
        }
    }
}

namespace {

// The maximum of rows y0..y1 of `width` columns, column by column, and 0.
ZO_KVO_KERNEL_BODY void fold_rows(const int32_t *src, size_t src_w, size_t y0, size_t y1,
                                  size_t width, int32_t *__restrict m) {
    const int32_t *__restrict in0 = src + y0 * src_w;
    for (size_t x = 0; x < width; ++x) m[x] = std::max(0, in0[x]);
    for (size_t y = y0 + 1; y <= y1; ++y) {
        const int32_t *__restrict in = src + y * src_w;
        for (size_t x = 0; x < width; ++x) m[x] = std::max(m[x], in[x]);
    }
}

// How a narrow strip's block maxima are read out of the runs' table: one
// output at a time, or (AVX2) eight by gathers from both ends.
enum class run_reads { one_by_one, gathered };

#if ZO_KVO_KERNEL_AVX2
// Eight outputs at a time, each the larger of the runs at its two ends; the
// table's indices lie within it. Returns how many it gave.
ZO_KVO_TARGET_AVX2 inline uint32_t gather_block_maxima(const int32_t *runs,
                                                       const uint32_t *from_left,
                                                       const uint32_t *from_right, uint32_t count,
                                                       int32_t *best) {
    uint32_t c = 0;
    for (; c + kLanes <= count; c += kLanes) {
        const __m256i left = _mm256_i32gather_epi32(
            runs, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from_left + c)), 4);
        const __m256i right = _mm256_i32gather_epi32(
            runs, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from_right + c)), 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(best + c), _mm256_max_epi32(left, right));
    }
    return c;
}
#endif

// A kernel of its own: the block maxima's column folds run in AVX2 lanes
// where the processor has them (the baseline has no packed 32-bit maximum).
template <run_reads Reads>
ZO_KVO_KERNEL_BODY void downscale_nearest_body(const int32_t *src, int32_t *dst, uint16_t src_w,
                                               uint16_t src_h, uint16_t dst_w, uint16_t dst_h,
                                               bool use_max) {
    const float rx = float(src_w) / float(dst_w);
    const float ry = float(src_h) / float(dst_h);
    // Last source column of each output column; its block starts just past the
    // previous one's (empty when the destination is the larger).
    std::array<uint32_t, kStrip + 1> last;
    std::array<int32_t, kStrip> best;
    constexpr size_t kColumns = 2048;
    std::array<int32_t, kColumns> column_max;
    // Strips of narrow blocks take each block's maximum from a table of the
    // column maxima's maxima over runs of 1, 2 and 4 columns: the larger of
    // the two runs of one length that cover the block from either end. Level
    // k lies at k x kSparse; the last entry, 0, serves empty blocks.
    constexpr size_t kSparse = 512, kLevels = 3, kWidest = (size_t(1) << kLevels) - 1;
    std::array<int32_t, kLevels * kSparse + 1> runs;
    std::array<uint32_t, kStrip> from_left, from_right;
    for (uint32_t j0 = 0; j0 < dst_w; j0 += kStrip) {
        const uint32_t count = std::min<uint32_t>(kStrip, dst_w - j0);
        for (uint32_t c = 0; c <= count; ++c)
            last[c] = j0 + c == 0 ? 0 : uint32_t(nearest::edge_index(j0 + c, rx, true, src_w));
        // last[c + 1] ends output column j0 + c; last[c] (+1 after the first) begins it.
        auto column_begin = [&](uint32_t c) {
            return j0 + c == 0 ? size_t(0) : size_t(last[c]) + 1;
        };
        const size_t strip_first = column_begin(0), strip_end = size_t(last[count]) + 1;
        bool narrow = use_max && strip_first < strip_end && strip_end - strip_first <= kSparse;
        for (uint32_t c = 0; narrow && c < count; ++c) {
            const size_t b = column_begin(c) - strip_first,
                         e = size_t(last[c + 1]) + 1 - strip_first;
            if (e <= b) {
                from_left[c] = from_right[c] = uint32_t(kLevels * kSparse);
                continue;
            }
            const size_t length = e - b;
            narrow = length <= kWidest;
            size_t level = 0;
            while ((size_t(2) << level) <= length) ++level;
            from_left[c] = uint32_t(level * kSparse + b);
            from_right[c] = uint32_t(level * kSparse + e - (size_t(1) << level));
        }
        runs[kLevels * kSparse] = 0;
        size_t previous_row = kNone;
        for (uint32_t r = 1; r <= dst_h; ++r) {
            const size_t y1 = nearest::edge_index(r, ry, true, src_h);
            int32_t *out = dst + size_t(r - 1) * dst_w + j0;
            if (!use_max) {
                if (!(j0 == 0 && count == dst_w && repeat_row(out, dst_w, y1, previous_row))) {
                    const int32_t *in = src + y1 * src_w;
                    for (uint32_t c = 0; c < count; ++c) out[c] = in[last[c + 1]];
                }
                continue;
            }
            const size_t y0 = r == 1 ? 0 : nearest::edge_index(r - 1, ry, true, src_h) + 1;
            // The maximum does not depend on the order it is taken in: the rows
            // of the block are folded column by column first, along contiguous
            // rows, when the strip's source columns fit the buffer.
            const size_t first = column_begin(0), end = size_t(last[count]) + 1;
            if (y0 <= y1 && narrow) {
                const size_t width = end - first;
                fold_rows(src + first, src_w, y0, y1, width, runs.data());
                // Only runs that end inside the strip are formed (and read).
                for (size_t level = 1; level < kLevels; ++level) {
                    const int32_t *__restrict below = runs.data() + (level - 1) * kSparse;
                    int32_t *__restrict at = runs.data() + level * kSparse;
                    const size_t half = size_t(1) << (level - 1);
                    for (size_t x = 0; x + 2 * half <= width; ++x)
                        at[x] = std::max(below[x], below[x + half]);
                }
                uint32_t c = 0;
#if ZO_KVO_KERNEL_AVX2
                if constexpr (Reads == run_reads::gathered)
                    c = gather_block_maxima(runs.data(), from_left.data(), from_right.data(), count,
                                            best.data());
#endif
                for (; c < count; ++c) best[c] = std::max(runs[from_left[c]], runs[from_right[c]]);
            } else if (y0 <= y1 && first < end && end - first <= kColumns) {
                const int32_t *m = column_max.data();
                fold_rows(src + first, src_w, y0, y1, end - first, column_max.data());
                for (uint32_t c = 0; c < count; ++c) {
                    int32_t b = 0;
                    for (size_t x = column_begin(c); x <= last[c + 1]; ++x)
                        b = std::max(b, m[x - first]);
                    best[c] = b;
                }
            } else {
                for (uint32_t c = 0; c < count; ++c) {
                    const size_t x0 = column_begin(c), x1 = last[c + 1];
                    int32_t b = 0;
                    for (size_t y = y0; y <= y1; ++y) {
                        const int32_t *in = src + y * src_w;
                        for (size_t x = x0; x <= x1; ++x) b = std::max(b, in[x]);
                    }
                    best[c] = b;
                }
            }
            std::memcpy(out, best.data(), count * sizeof(int32_t));
        }
    }
}

void downscale_nearest_baseline(const int32_t *src, int32_t *dst, uint16_t src_w, uint16_t src_h,
                                uint16_t dst_w, uint16_t dst_h, bool use_max) {
    downscale_nearest_body<run_reads::one_by_one>(src, dst, src_w, src_h, dst_w, dst_h, use_max);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void downscale_nearest_avx2(const int32_t *src, int32_t *dst, uint16_t src_w,
                                               uint16_t src_h, uint16_t dst_w, uint16_t dst_h,
                                               bool use_max) {
    downscale_nearest_body<run_reads::gathered>(src, dst, src_w, src_h, dst_w, dst_h, use_max);
}
#endif

}  // namespace

void downscale_nearest(const int32_t *src, int32_t *dst, uint16_t src_w, uint16_t src_h,
                       uint16_t dst_w, uint16_t dst_h, bool use_max) {
    ::zo::downscale_nearest.fast()(src, dst, src_w, src_h, dst_w, dst_h, use_max);
}

void nearest_scale_u32(const uint32_t *src, int32_t src_w, int32_t src_h, uint32_t *dst,
                       int32_t dst_w, int32_t dst_h) {
    nearest_interleaved(reinterpret_cast<const int32_t *>(src), uint32_t(src_w), uint32_t(src_h), 1,
                        reinterpret_cast<int32_t *>(dst), uint32_t(dst_w), uint32_t(dst_h));
}

}  // namespace zo::fast

namespace zo {

ZO_KVO_KERNEL_TABLE_ENTRY(nearest_interleaved, nearest_interleaved_plain, fast::nearest_interleaved,
                          fast::nearest_interleaved_avx2);
ZO_KVO_KERNEL_TABLE_ENTRY(nearest_scale_u32, nearest_scale_u32_plain, fast::nearest_scale_u32,
                          fast::nearest_scale_u32_avx2);
ZO_KVO_KERNEL_TABLE_ENTRY(upscale_nearest, upscale_nearest_plain, fast::upscale_nearest,
                          fast::upscale_nearest);
ZO_KVO_KERNEL_FAMILY(downscale_nearest, downscale_nearest_plain, fast::downscale_nearest);

}  // namespace zo
