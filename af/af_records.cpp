// Writers of the AF debug records; each takes its pair from the record list.
#include "af/af_records.h"

#include <algorithm>

#include "af/af_numeric.h"
#include "core/config/makernote_record_ids.h"

namespace zo {

namespace {

constexpr const debug_record_ids &ids = debug_records;

int32_t in_caller_units(const af_state &af, int32_t position) {
    // Only a negative range_min shifts the position: 300 with a range_min of -120 becomes 180,
    // while a range_min of 50 leaves it at 300. The sum is 64-bit and then saturated, so an
    // extreme position cannot wrap.
    return saturate_i32(int64_t{position} + std::min<int64_t>(af.lens.range_min, 0));
}

void add_s32(af_state &af, makernote_record record, int32_t value) {
    add_record(af.mkn, record, &value, 1);
}

}  // namespace

void write_creation_records(af_state &af) {
    add_s32(af, ids.af_tuned_infinity_position, in_caller_units(af, af.range_a.lens_positions[1]));
    add_s32(af, ids.af_tuned_100mm_position, in_caller_units(af, af.range_a.lens_positions[7]));
}

void write_layout_records(af_state &af, const af_grid &grid, bool face_enlarged) {
    const af_window &w = af.window;
    // The grid size is held as float so that the edges come out as fractions of the grid, not
    // whole quotients: an origin_x of 16 in a grid 64 wide gives 0.25.
    const float width = grid.width;
    const float height = grid.height;
    const float left = w.origin_x / width;
    const float top = w.origin_y / height;
    const float right = (w.origin_x + float(w.region_width) * (w.columns + 1)) / width;
    const float bottom = (w.origin_y + float(w.region_height) * w.rows) / height;
    add_record(af.mkn, ids.af_window_left, &left, 1);
    add_record(af.mkn, ids.af_window_top, &top, 1);
    add_record(af.mkn, ids.af_window_right, &right, 1);
    add_record(af.mkn, ids.af_window_bottom, &bottom, 1);
    // Readers find these six values by place, so their order is part of the record's format.
    const uint16_t layout[6] = {grid.width,        grid.height, grid.block_width,
                                grid.block_height, w.columns,   w.rows};
    add_record(af.mkn, ids.af_grid_layout, layout, 6);
    const uint8_t enlarged = face_enlarged ? 1 : 0;
    add_record(af.mkn, ids.af_face_enlarged_window, &enlarged, 1);
}

void write_face_window_state(af_state &af, uint8_t holding) {
    add_record(af.mkn, ids.af_face_window_state, &holding, 1);
}

void delete_face_window_state(af_state &af) {
    // The record is removed rather than set to 0, which keeps "no state" distinct from a written
    // holding value of 0.
    delete_record(af.mkn, ids.af_face_window_state);
}

void write_debug_records(af_state &af, bool has_fv2) {
    const af_peak_state &peaks = af.peak_state;
    // When no region is chosen now, the previous choice is recorded. If that is -1 too, the cast
    // stores 0xFFFFFFFF, which a reader must take as no region.
    const uint32_t chosen =
        static_cast<uint32_t>(peaks.chosen_region == -1 && peaks.previous_chosen_region != -1
                                  ? peaks.previous_chosen_region
                                  : peaks.chosen_region);
    add_record(af.mkn, ids.af_chosen_region, &chosen, 1);
    // The focus-value rings are counted by work.regions, whereas the peak records further down
    // hold window.region_count entries.
    const uint32_t ring_cells = af_debug_ring_frames * af.work.regions;
    add_record(af.mkn, ids.af_filter_1_ring, af.debug_rings.fv1, ring_cells);
    // Without a second filter the record is deleted, so that one written by an earlier call does
    // not stay beside the new data.
    if (has_fv2)
        add_record(af.mkn, ids.af_filter_2_ring, af.debug_rings.fv2, ring_cells);
    else
        delete_record(af.mkn, ids.af_filter_2_ring);
    const af_debug_rings &r = af.debug_rings;
    constexpr uint32_t n = af_debug_ring_frames;
    // The rings go out in slot order as they are stored, not sorted by age, and each has n
    // entries.
    add_record(af.mkn, ids.af_lens_positions, r.lens_positions, n);
    add_record(af.mkn, ids.af_next_positions, r.next_positions, n);
    add_record(af.mkn, ids.af_excluded_masks, r.excluded_masks, n);
    add_record(af.mkn, ids.af_statuses, r.statuses, n);
    add_record(af.mkn, ids.af_peak_masks, r.peak_masks, n);
    add_record(af.mkn, ids.af_layout_masks, r.layout_masks, n);
    add_record(af.mkn, ids.af_reliable_candidate_counts, r.reliable_candidate_counts, n);
    add_record(af.mkn, ids.af_pending_conditions, r.pending_conditions, n);
    add_record(af.mkn, ids.af_frame_counts, r.frame_counts, n);
    add_record(af.mkn, ids.af_lux, r.lux, n);
    add_record(af.mkn, ids.af_filter_1_peaks, peaks.peak1, af.window.region_count);
    add_record(af.mkn, ids.af_filter_2_peaks, peaks.peak2, af.window.region_count);
    // The local copy fixes the record's element at one byte, whatever type the search state uses
    // for the flag.
    const uint8_t use_filter_2 = af.search.use_filter2_peak;
    add_record(af.mkn, ids.af_use_filter_2_peak, &use_filter_2, 1);
}

void write_run_records(af_state &af) {
    // This position is written as the results hold it, without the range_min shift that the
    // creation records get.
    add_s32(af, ids.af_next_lens_position, af.results.next_lens_position);
    const uint32_t distance = af.results.focus_distance_mm;
    add_record(af.mkn, ids.af_focus_distance_mm, &distance, 1);
    add_record(af.mkn, ids.af_scene_change_multiplier, &af.scene_change_multiplier_in_use, 1);
}

}  // namespace zo
