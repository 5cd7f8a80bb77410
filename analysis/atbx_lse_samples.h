// The colour variation's samples of one candidate light source: every
// exposure's cells re-shaded with the candidate's tables in place of the
// ISP's, one sample per usable cell from the longest exposure that gives one,
// and the grid's channel sums. The plain form re-shades whole grids first and
// then takes the samples; the fast one does both a chunk of cells at a time
// with the same operations in their order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "analysis/atbx_lse_state.h"
#include "toolkit/chain_sums.h"
#include "toolkit/kernel_dispatch.h"

inline constexpr uint8_t lse_cell_limit = 229;  // a byte at or above it is near saturation
inline constexpr float lse_min_value = 0.5f;

inline float lse_highlight_factor(float v) {
    return v >= 192.0f ? 1.0f + 3.0f * (v - 191.0f) / 38.0f : 1.0f;
}

// Only finite samples enter the sample grid and the sums: the window sums'
// fast and plain forms agree bit for bit on finite values, but a NaN's bits
// would follow the order in which each form's additions take their operands.
inline bool lse_sample_finite(const lse_rgb &s) {
    return std::isfinite(s.r) && std::isfinite(s.g) && std::isfinite(s.b);
}

// The part of a sample's weight that its cell's bytes fix: where the greens
// are near the top of the range, the share by which the brighter of the
// greens and the brighter of red and blue exceeds the dimmer, and the
// dimmer's factor; 1 and 1 elsewhere, which leave the weight as it is.
struct lse_highlight_terms {
    float share;
    float low;
};

inline lse_highlight_terms lse_highlight_terms_of(const rgbs_cell &c) {
    if (uint32_t{c.gr} + c.gb <= 382) return {1.0f, 1.0f};
    const float a = float(int32_t((float(c.gr) + float(c.gb)) / 2.0f + 0.5f));
    const float m = float(std::max(c.r, c.b));
    const float hi = lse_highlight_factor(std::max(a, m));
    const float lo = lse_highlight_factor(std::min(a, m));
    return {1.0f + (hi - lo) / hi, lo};
}

// A sample's weight: more for brighter cells, less for cells whose channels
// near the top of the range differ.
inline float lse_sample_weight(const lse_highlight_terms &h, float g) {
    return std::max(1.0f, g * g / 1024.0f) * h.share * h.low * h.low;
}

// One exposure as the re-shading reads it; cells is NULL for an exposure
// that gives no samples.
struct lse_sample_exposure {
    const rgbs_cell *cells;
    const uint16_t *r, *gr, *gb, *b;  // the tables the ISP applied
    float scale;                      // 2^(f + 1) of those tables, f at most 15
    // Brings the exposure to the longest one's level; the fast form takes the
    // plain form's way for a ratio other than 0 or of magnitude 2^-64 to 2^64.
    float ratio;
    // The fast form's planes of the cells (lse_sample_plane) in their room of
    // lse_plane_room(cells) floats, split once for every candidate; the
    // plain form reads the cells.
    const float *planes;
};

// The fast form's planes of an exposure's cells: what the re-shading and the
// sample's weight read that does not depend on the light source, so that a
// candidate's pass only loads it. The channels stay bytes, which a pass
// widens as it loads them, so that the planes take the room of the plain
// form's re-shaded grid, 12 bytes a cell. The gains the ISP applied are read
// from its tables as they are: widened in lanes they cost less than the room
// and the writes of four more planes.
enum lse_sample_plane : size_t {
    lse_plane_r,  // each channel's byte
    lse_plane_gr,
    lse_plane_gb,
    lse_plane_b,
    // The cell's highlight terms, floats; a share of 0 marks a cell with a
    // channel near saturation, which gives no sample.
    lse_plane_share,
    lse_plane_low,
    lse_plane_count
};

inline constexpr size_t lse_channel_plane_count = lse_plane_share;

// The planes lie a block of cells at a time, a block's planes side by side
// (the four channels' bytes, then the two terms' floats), so that one pointer
// reaches every plane of the cells a step reads.
inline constexpr size_t lse_plane_block = 64;
inline constexpr size_t lse_plane_block_bytes =
    lse_plane_block *
    (lse_channel_plane_count + (lse_plane_count - lse_channel_plane_count) * sizeof(float));

// The plain form's re-shaded grid of an exposure lives in the same room.
static_assert(lse_plane_block_bytes == lse_plane_block * sizeof(lse_rgb));

// Floats of the room for the planes of `cells` cells: whole blocks.
inline constexpr size_t lse_plane_room(size_t cells) {
    return (cells + lse_plane_block - 1) / lse_plane_block * lse_plane_block_bytes / sizeof(float);
}

// Where plane k of cell c lies in the room, in bytes.
inline constexpr size_t lse_plane_offset(size_t c, lse_sample_plane k) {
    const size_t in_block =
        k < lse_channel_plane_count
            ? k * lse_plane_block + c % lse_plane_block
            : lse_channel_plane_count * lse_plane_block +
                  ((k - lse_channel_plane_count) * lse_plane_block + c % lse_plane_block) *
                      sizeof(float);
    return c / lse_plane_block * lse_plane_block_bytes + in_block;
}

// Channel plane k (r, gr, gb or b) and term plane k (share or low) at cell c.
template <typename Room>
inline auto *lse_channel_at(Room *room, size_t c, lse_sample_plane k) {
    using byte = std::conditional_t<std::is_const_v<Room>, const uint8_t, uint8_t>;
    return reinterpret_cast<byte *>(room) + lse_plane_offset(c, k);
}
template <typename Room>
inline Room *lse_term_at(Room *room, size_t c, lse_sample_plane k) {
    return room + lse_plane_offset(c, k) / sizeof(float);
}

struct lse_samples_pass {
    const lse_sample_exposure *exposures;
    uint32_t exposure_count;
    size_t cells;
    const uint16_t *t_r, *t_gr, *t_gb, *t_b;  // the candidate's gains, 1.0 = 1 / unit
    float unit;                               // a power of two, 2^-15 to 1
    lse_rgb *const *reshaded;                 // the plain form's grid per exposure
    lse_rgb *sample_grid;                     // each cell's sample, 0 without one
    lse_chromaticities samples;               // in cell order
    int32_t *sample_index;                    // the last sample at or before each cell
    float *sample_weights;
    double *sums;  // three, added to (lse_sum_chains)
};

// The grid's channel sums run in eight chains, cell c adding to chain c mod 8,
// joined pairwise at the end and then added to the sums passed in: the sums
// are a total of the samples whatever their order, and this one the fast form
// adds in vector lanes without a wait on the one before.
inline constexpr size_t lse_sum_chains = zo::chain_count;

// The planes of an exposure's cells, into lse_plane_room(cells) floats.
void lse_split_sample_planes(const lse_sample_exposure &exposure, size_t cells, float *planes);

// The planes the form that takes the samples reads, split once for every
// candidate: the fast form's in room (lse_plane_room(cells) floats), which
// it returns; NULL for the plain form, which reads the cells.
const float *lse_sample_planes_plain(const lse_sample_exposure &exposure, size_t cells,
                                     float *room);
const float *lse_sample_planes_fast(const lse_sample_exposure &exposure, size_t cells, float *room);

// The form the kernels run, beside the samples' own.
extern zo::kernel::family<decltype(&lse_sample_planes_plain)> lse_sample_planes;

void lse_take_samples_plain(const lse_samples_pass &p);
void lse_take_samples_fast(const lse_samples_pass &p);

// The form the kernels run.
extern zo::kernel::family<decltype(&lse_take_samples_plain)> lse_take_samples;
