// What the frame analyses share: the frame's slot storage, the colour step
// from a cell's channels to white-balanced, colour-corrected outputs, and the
// bin an output falls in.
#pragma once

#include <algorithm>

#include "analysis/atbx_state.h"
#include "toolkit/saturating_cast.h"

// The storage of the slot that holds the frame, or NULL.
inline atbx_frame_storage *atbx_storage_of(const atbx_frame *frame) {
    atbx_state *atbx = atbx_of(frame);
    if (!atbx) return nullptr;
    for (uint32_t k = 0; k < atbx_slot_count; ++k)
        if (atbx->frames[k] == frame) return atbx->storage[k];
    return nullptr;
}

// White-balance gains and the colour matrix of a weighted histogram.
struct atbx_colour {
    float gain_g;
    float gain_r;
    float gain_b;
    const float *matrix;  // nine, row-major, rows R, G, B
};

inline atbx_colour atbx_colour_of(const pa_results_v1 &pa) {
    return {pa.color_gains[0], pa.color_gains[1], pa.color_gains[2], pa.ccm};
}

struct atbx_rgb {
    float r;
    float g;
    float b;
};

// Gains limited to `top`, then the matrix, rounded by + 0.5; not clamped.
inline atbx_rgb atbx_colour_outputs(const atbx_colour &c, float r, float g, float b, float top) {
    const float rg = std::min(top, r * c.gain_r);
    const float gg = std::min(top, g * c.gain_g);
    const float bg = std::min(top, b * c.gain_b);
    const float *m = c.matrix;
    return {m[0] * rg + m[1] * gg + m[2] * bg + 0.5f, m[3] * rg + m[4] * gg + m[5] * bg + 0.5f,
            m[6] * rg + m[7] * gg + m[8] * bg + 0.5f};
}

// The bin of a value: truncated, limited to 0..top; NaN counts in bin 0.
inline uint32_t atbx_bin(float v, uint32_t top) {
    return std::min(top, uint32_t(std::max(0, zo::saturating_trunc<int32_t>(v))));
}

// Per bin r + g + b into `to`.
inline void atbx_sum_channels(const kvo_histogram &h, uint32_t *to) {
    for (uint32_t i = 0; i < h.bins; ++i) to[i] = h.r[i] + h.g[i] + h.b[i];
}

// Exposure e's frame analysis without the frame histogram's r, g, b and sum
// and the sum percentiles (its levels: luma, luminance grid, weighted
// histogram, corrected levels), which is all the runs of a frame read;
// atbx_analyze_frame counts the rest on the same analysis when asked.
frame_analysis *atbx_analyze_frame_levels(atbx_frame *frame, uint32_t exposure_index);

// Counts the channels of every exposure whose analysis was made without them,
// before a merged intake retakes the grids they are counted from. Runs under
// the slot lock intake holds.
void atbx_finish_frame_channels(atbx_frame_storage &slot);

// The frame analysis's percentiles apart: those of the levels (luma and the
// weighted histogram) and those of the channels' sum.
void atbx_compute_level_percentiles(const percentile_registry &registry, frame_analysis &analysis);
void atbx_compute_channel_percentiles(const percentile_registry &registry,
                                      frame_analysis &analysis);

// The analysis records of the frame's debug records: the weighted sum (135)
// and the weighted channels (147).
void atbx_write_histogram_records(const atbx_state &atbx, const frame_analysis &analysis);

// The gains (G, R, B) and matrix of a colour step as twelve values, as the
// frame analysis keeps them beside its corrected levels.
void atbx_colour_values(const atbx_colour &colour, float out[12]);

// The frame analysis's corrected levels of exposure e (planes of the R, G and
// B bins per cell) when it counted them under exactly these colour
// parameters, bit for bit; else NULL, and the caller corrects the cells
// itself. Asks for the analysis first: its lock orders the levels before the
// caller's reads.
const uint8_t *const *atbx_corrected_levels(atbx_frame &frame, uint32_t e,
                                            const atbx_colour &colour);

// calculate_histograms_roi of exposure e's grid with the frame's colour
// parameters: counted from the frame analysis's corrected levels when it has
// them for the same parameters (the same bins), else from the cells.
void atbx_frame_region_histograms(atbx_frame &frame, uint32_t e, const atbx_byte_grid *mask,
                                  const zo_coordinate_rect &rect, const atbx_byte_grid *weights,
                                  kvo_histogram &out);

// The levels of HDR data of bit depth d below a saturation point s: values
// above 12 bits are brought to 12 (rounded), s with them, and the histograms
// get min(2^d, 4096, s + 1) bins. Depths beyond 32 bits are read as 32: the
// cells hold 32-bit sums.
struct atbx_hdr_levels {
    uint32_t shift;  // d - 12 when d >= 13, else 0
    uint32_t bins;   // 1..4096
    uint32_t top() const { return bins - 1; }
    uint32_t reduce(uint64_t v) const {
        const uint64_t r = shift ? (v + (uint64_t{1} << (shift - 1))) >> shift : v;
        return uint32_t(std::min<uint64_t>(r, top()));
    }
};

inline atbx_hdr_levels atbx_hdr_levels_of(uint32_t bit_depth, uint32_t saturation_point) {
    const uint32_t d = std::min<uint32_t>(bit_depth, 32);
    const uint64_t s = d >= 12 ? uint64_t{saturation_point} >> (d - 12) : saturation_point;
    const uint64_t bins = std::min({uint64_t{1} << d, uint64_t{atbx_hdr_histogram_bins}, s + 1});
    return {d >= 13 ? d - 12 : 0, uint32_t(bins)};
}

// The most bins the levels of a frame can ask of the toolbox, which sizes its
// HDR histograms by it at creation. With one exposure the saturation point is
// the sensor's full scale, 2^b - 1 for the bit depth b of the
// characterization's sensor record (0 without one), whatever the grid's own
// depth: min(2^b, 4096) bins. With more, the ratio of the longest exposure to
// the shortest raises it to any level up to 4096.
inline uint32_t atbx_hdr_bins_for(const cmc_sensor *sensor, uint32_t exposures) {
    if (exposures > 1) return atbx_hdr_histogram_bins;
    const uint32_t b = sensor ? std::min<uint32_t>(sensor->bit_depth, 12) : 0;
    return std::min(uint32_t{1} << b, atbx_hdr_histogram_bins);
}

// The levels counted into histograms of `room` bins: where a frame asks for
// more (a sensor record whose depth grew after creation), its levels above
// the room's top are counted in the top bin, as those above the saturation
// point are.
inline atbx_hdr_levels atbx_hdr_levels_within(atbx_hdr_levels levels, uint32_t room) {
    levels.bins = std::clamp<uint32_t>(levels.bins, 1, std::max<uint32_t>(room, 1));
    return levels;
}

// calculate_hdr_histograms_roi at the given levels, which `out`'s arrays hold.
void atbx_hdr_region_histograms(const hdr_rgbs_grid &grid, const atbx_hdr_levels &levels,
                                const atbx_byte_grid *mask, const zo_coordinate_rect *rect,
                                const float *gains, const float *matrix,
                                const atbx_byte_grid *weights, kvo_histogram &out);
