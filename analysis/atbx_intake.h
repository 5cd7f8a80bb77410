// The steps of statistics intake, each taking one kind of statistic into the
// chosen frame slot. Every size and count from the caller is bounded by the
// slot's buffers before anything is copied.
#pragma once

#include <algorithm>

#include "analysis/atbx_state.h"

inline constexpr uint32_t atbx_faces_record_size = 184;
inline constexpr uint32_t atbx_faces_in_record = 3;
// Shading gains are 16-bit with 1.0 = 1 << fraction bits, so 1.0 must fit.
inline constexpr uint32_t atbx_max_fraction_bits = 15;

struct atbx_intake {
    atbx_state &atbx;
    atbx_frame_storage &slot;
    atbx_frame &frame;
    bool was_valid;  // the slot held a frame before this call
    bool reset;      // the slot took a new frame in this call
    bool stage_mismatch;
    const rgbs_grid *first_grid;  // the slot's buffer of the first RGBS grid taken
};

// The exposure results of AE results: none without an array.
inline uint32_t atbx_ae_exposure_count(const ae_results *ae) {
    return ae && ae->exposures ? ae->exposure_count : 0;
}

// Calls fn(i, item) for the k-th item of a statistics array that pairs with the
// k-th AE exposure result, i being that result's exposure index; entries past
// the exposure results or the slot's exposures, and NULL entries, are left out.
template <typename T, typename Fn>
void atbx_for_each_paired(const atbx_intake &in, const ae_results &ae, const T *const *items,
                          uint32_t count, Fn &&fn) {
    if (!items) return;
    const uint32_t n = std::min({count, atbx_ae_exposure_count(&ae), in.atbx.exposures_max});
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = ae.exposures[k].index;
        if (i < in.atbx.exposures_max && items[k]) fn(i, *items[k]);
    }
}

// A grid of w x h cells fits the slot's grid buffers: each side within its
// limit, so that buffers sized by width (the face seed stack) hold it too.
inline bool atbx_grid_fits(const atbx_state &atbx, uint32_t w, uint32_t h) {
    return w > 0 && h > 0 && w <= atbx.grid_width_max && h <= atbx.grid_height_max;
}

void atbx_take_exposures(atbx_intake &in, const ae_results &ae);
void atbx_take_shading(atbx_intake &in, const shading_table_set *shading);
void atbx_take_rgbs_grids(atbx_intake &in, const ae_results &ae, const rgbs_grid *const *grids,
                          uint32_t count);
void atbx_take_weight_grid(atbx_intake &in, const ae_results &ae);
void atbx_take_hdr_grid(atbx_intake &in, const hdr_rgbs_grid *grid);
void atbx_take_af_grids(atbx_intake &in, const ae_results &ae, const af_grid *const *grids,
                        uint32_t count);
void atbx_take_depth_grids(atbx_intake &in, const depth_grid *const *grids, uint32_t count);
void atbx_take_histograms(atbx_intake &in, const ae_results &ae,
                          const kvo_histogram *const *histograms, uint32_t count);
void atbx_take_faces(atbx_intake &in, const face_state *faces);
void atbx_take_ir_grid(atbx_intake &in, const ir_grid *ir);

// Corrects raw cells with the slot's shading copy after bringing it to the
// grid's size; false (nothing written) when the copy cannot correct them.
bool atbx_correct_rgbs_cells(atbx_frame_storage &slot, const rgbs_grid &raw, rgbs_cell *out);
bool atbx_correct_hdr_cells(atbx_frame_storage &slot, const hdr_rgbs_grid &raw, hdr_rgbs_cell *out);

// Record 257: the first faces of a frame's copy.
void atbx_write_faces_record(makernote *mkn, const face_state &faces);
