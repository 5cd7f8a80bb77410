// Creation, re-tuning and destruction of the white-balance state.
#include <algorithm>
#include <cstdlib>

#include "awb/awb_flash_white_map.h"
#include "awb/awb_gamut_mapping.h"
#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_cmc.h"
#include "toolkit/convex_hull.h"
#include "toolkit/owned_array.h"

namespace {

using namespace zo;

// Cells of the largest grid the limits let through, at least one.
uint32_t grid_cells(uint32_t max_width, uint32_t max_height) {
    const uint32_t w = std::clamp(max_width, 1u, awb_max_grid_side);
    const uint32_t h = std::clamp(max_height, 1u, awb_max_grid_side);
    return w * h;
}

void release_buffers(awb_tuned_buffers &b) {
    release_block(b.level_histograms);
    release_block(b.cct_bin_weights);
    release_block(b.history);
    release_block(b.rungs);
    release_block(b.transformed_skin_points);
    release_block(b.skin_hull_scratch);
    b = awb_tuned_buffers{};
}

// The buffers the new configuration sizes; false when memory fails.
bool build_buffers(const awb_config &c, awb_tuned_buffers &out) {
    out = awb_tuned_buffers{};
    const uint32_t n = c.locus_point_count;
    out.histogram_bins = c.block.histogram_bins;
    out.level_histograms = allocate_array<uint32_t>(3ull * out.histogram_bins);
    out.history_length = c.history_length;
    out.history = allocate_array<float>(2ull * out.history_length);
    bool ok = out.level_histograms && out.history;
    if (n > 0) {
        out.cct_bin_weights = allocate_array<float>(3ull * n);
        // One rung per locus point of the window and two per extended band.
        out.rung_capacity = n + 4;
        out.rungs = allocate_array<directed_edge>(out.rung_capacity);
        ok = ok && out.cct_bin_weights && out.rungs;
    }
    if (c.block.skin_point_count > 0) {
        const uint32_t count = c.block.skin_point_count;
        out.transformed_skin_points = allocate_array<polygon_vertex>(count);
        out.skin_hull_scratch_size = convex_polygon_scratch_size(static_cast<int32_t>(count));
        out.skin_hull_scratch = allocate_array<uint8_t>(out.skin_hull_scratch_size);
        ok = ok && out.transformed_skin_points && out.skin_hull_scratch;
    }
    if (!ok) release_buffers(out);
    return ok;
}

// The ceiling of a run's convergence time under the configuration: the bound,
// or the tuning's longest time when that is longer.
float convergence_time_ceiling(const awb_tuning_block &b) {
    return std::max({awb_convergence_time_bound, b.convergence_time_1, b.convergence_time_2,
                     b.convergence_time_3});
}

// A timed trimmed mean for a white point with room for `room` samples:
// created at `length` when absent, else given the room it lacks, keeping its
// length and samples. False when it cannot be had; the filter is then as it
// was but for its room.
bool take_room(temporal_filter *&filter, uint32_t length, uint32_t room) {
    if (!filter)
        filter = filter_create_reserved_f(filter_type_timed_trimmed_mean, length, room, 2);
    else if (filter_get_capacity(filter) < room)
        filter = filter_reserve_f(filter, room);
    return filter && filter_get_capacity(filter) >= room;
}

// Once nothing can fail: the filter at the history length, and its room
// beyond `room` given back (where that fails it keeps it, which changes
// nothing it does).
void follow_length(temporal_filter *&filter, uint32_t length, uint32_t room) {
    filter_resize_in_place_f(filter, length);
    filter = filter_reserve_f(filter, room);
}

// The face filters, created or re-sized for a tuning with skin points;
// false when they cannot be had.
bool follow_face_filters(awb_state &s, const awb_tuning_block &b) {
    if (b.skin_point_count == 0) return true;
    const uint32_t length = b.face_filter_length;
    if (!s.face_filter) {
        s.face_filter = filter_create_f(filter_type_trimmed_mean, length, nullptr, 3);
    } else {
        s.face_filter = filter_reinit_f(s.face_filter, length);
    }
    if (!s.face_result_filter)
        s.face_result_filter = filter_create_f(filter_type_timed_trimmed_mean,
                                               b.white_point_filter_length, nullptr, 3);
    else
        s.face_result_filter = filter_reinit_f(s.face_result_filter, b.white_point_filter_length);
    return s.face_filter && s.face_result_filter;
}

bool make_companion(temporal_filter *&filter) {
    if (!filter) filter = filter_create_f(filter_type_mean, 2, nullptr, 2);
    return filter != nullptr;
}

void reset_run_members(awb_state &s) {
    const awb_tuning_block &b = s.config.block;
    s.stored_range = {0, 0};
    s.full_estimate_due = 1;
    s.period_elapsed = 0;
    s.face_result_valid = 0;
    s.history_index = 0;
    s.history_filled = 0;
    s.last_convergence_time = b.convergence_time_1;
    s.convergence_times[0] = b.convergence_time_1;
    s.convergence_times[1] = b.convergence_time_2;
    s.convergence_times[2] = b.convergence_time_3;
    s.convergence_distance_low = b.convergence_distance_low;
    s.convergence_distance_high = b.convergence_distance_high;
    s.startup_frame_count = b.startup_frame_count;
    s.previous_output[0] = s.previous_output[1] = 1.0f;
    s.results_copy = awb_results{1.0f, 1.0f, 1.0f, 1.0f, 5500, 0.0f};
    s.lock = 0;
    s.lock_countdown = 0;
    s.light_watch = awb_light_watch{};
    s.light_release = 0;
    s.last_grey_world[0] = s.last_grey_world[1] = 0.0f;
    s.face_present = 0;
    s.face_event = 0;
    s.previous_stable_face = 0;
    s.current_stable_face = 0;
    s.face_unlock_latch = 0;
    s.face_counter = 0;
    s.face_jump = 0;
    s.face_memory_hold = 0;
    s.face_memory_count = 0;
    s.held_face_point[0] = s.held_face_point[1] = 1.0f;
    s.caller_range = {0, 0};
    s.caller_coordinate = {0, 0};
}

// The state with buffers for grids of up to `cells` cells and a hull scratch
// of `hull_scratch_size` bytes.
awb_state *create(tuning_configuration *tuning, const awb_tuning_override *override, uint32_t cells,
                  size_t hull_scratch_size, makernote *mkn, const char *mkn_key) {
    if (!tuning || !tuning->record_set || tuning->record_set->awb.algorithm_version == 0)
        return nullptr;
    auto *s = static_cast<awb_state *>(std::calloc(1, sizeof(awb_state)));
    if (!s) return nullptr;
    s->mkn = mkn;
    s->mkn_key = mkn_key;
    s->last_mode = -1;
    s->current_mode = -1;
    s->face_id = -1;
    s->results = awb_results{1.0f, 1.0f, 1.0f, 1.0f, 5500, 0.0f};
    s->cell_capacity = cells;
    s->candidates = allocate_array<polygon_vertex>(s->cell_capacity);
    s->hull_scratch_size = hull_scratch_size;
    // The grey-candidate step writes the unique list and the hull's lists
    // before it reads them, and the hull lives in what it wrote.
    s->hull_scratch = allocate_scratch_array<uint8_t>(s->hull_scratch_size);
    s->usage_map = allocate_array<uint8_t>(s->cell_capacity);
    s->level_numbers = allocate_array<uint32_t>(s->cell_capacity);
    s->level_first = allocate_array<uint32_t>(s->cell_capacity);
    s->level_bands = allocate_array<awb_level_band>(s->cell_capacity);
    s->level_segments = allocate_array<int16_t>(s->cell_capacity);
    if (!s->candidates || !s->hull_scratch || !s->usage_map || !s->level_numbers ||
        !s->level_first || !s->level_bands || !s->level_segments ||
        awb_update_tuning(s, tuning, override) != result_ok) {
        awb_deinit(s);
        return nullptr;
    }
    const awb_tuning_block dump = awb_block_for_dump(s->config.block);
    add_record(mkn, debug_records.awb_tuning_block, &dump, sizeof dump);
    return s;
}

}  // namespace

extern "C" awb_state *awb_init(tuning_configuration *tuning, const awb_tuning_override *override,
                               uint32_t max_grid_width, uint32_t max_grid_height, makernote *mkn,
                               const char *mkn_key) {
    // A caller's grids are not known here: the buffers hold what the grid
    // limits allow and never fewer than the cells every caller may hand in.
    const uint32_t cells =
        std::max(awb_min_cell_capacity, grid_cells(max_grid_width, max_grid_height));
    return create(tuning, override, cells, convex_polygon_scratch_size(static_cast<int32_t>(cells)),
                  mkn, mkn_key);
}

awb_state *awb_init_within_grid_limits(tuning_configuration *tuning,
                                       const awb_tuning_override *override, uint32_t max_grid_width,
                                       uint32_t max_grid_height, makernote *mkn,
                                       const char *mkn_key) {
    // The hull's scratch also holds the list of distinct candidates beside
    // the hull's own lists, so that the statistics pass takes the same path
    // for every grid as it does with the larger buffers. The candidate hull
    // is the coarse one, whose list and polygon need room for eight vertices.
    const uint32_t cells = grid_cells(max_grid_width, max_grid_height);
    const size_t scratch = convex_polygon_scratch_size_for_mode(static_cast<int32_t>(cells), 1) +
                           size_t{cells} * sizeof(polygon_vertex);
    return create(tuning, override, cells, scratch, mkn, mkn_key);
}

extern "C" result_code awb_update_tuning(awb_state *awb, tuning_configuration *tuning,
                                         const awb_tuning_override *override) {
    if (!awb || !tuning) return result_ok;
    // A state the first update has configured has its buffers.
    const bool configured = awb->buffers.level_histograms != nullptr;
    awb_config next;
    if (const result_code r =
            awb_build_config(configured ? &awb->config : nullptr, tuning, override, next))
        return r;
    if (const result_code r = awb_build_gamut_mapping(
            tuning->cmc ? tuning->cmc->canonical_gamuts : nullptr, next.chromaticity,
            awb_candidate_hull_room(*awb), next.gamut_mapping)) {
        awb_release_config(next);
        return r;
    }
    if (const result_code r = awb_build_flash_white_map(tuning->cmc, next.flash_white_map)) {
        awb_release_config(next);
        return r;
    }
    awb_tuned_buffers buffers;
    if (!build_buffers(next, buffers)) {
        awb_release_config(next);
        return result_out_of_memory;
    }
    // The filters take the room the configuration needs before anything
    // changes, so that a failure leaves them on the one they had.
    const uint32_t length = next.history_length;
    const float ceiling = convergence_time_ceiling(next.block);
    const uint32_t room = std::max(length, awb_filter_length_of(ceiling));
    if (!take_room(awb->white_point_filter, length, room) ||
        !make_companion(awb->white_point_companion) ||
        !take_room(awb->tracking_filter, length, length) ||
        !make_companion(awb->tracking_companion)) {
        release_buffers(buffers);
        awb_release_config(next);
        return result_out_of_memory;
    }
    if (next.block.preference_rows && !awb->preference_filter) {
        awb->preference_filter = filter_create_f(filter_type_timed_trimmed_mean, 8, nullptr, 1);
        if (!awb->preference_filter) {
            release_buffers(buffers);
            awb_release_config(next);
            return result_out_of_memory;
        }
    }
    if (!follow_face_filters(*awb, next.block)) {
        release_buffers(buffers);
        awb_release_config(next);
        return result_out_of_memory;
    }
    follow_length(awb->white_point_filter, length, room);
    follow_length(awb->tracking_filter, length, length);
    awb->convergence_time_ceiling = ceiling;
    awb->ceiling_logged = 0;
    awb_adopt_kept_tables(awb->config, next);
    awb_release_config(awb->config);
    release_buffers(awb->buffers);
    awb->config = next;
    awb->buffers = buffers;
    awb->level_weights.forget();
    reset_run_members(*awb);

    const chromaticity_characterization *cc = awb->config.chromaticity;
    awb_results &r = awb->results;
    float middle[2];
    // A locus whose middle is no sound white point leaves the one it had.
    if (cc && awb_locus::segment_middle(*cc, awb->config.block.default_cct, middle) &&
        awb_white_points_sound(awb_results{middle[0], middle[1], middle[0], middle[1], 0, 0.0f})) {
        r.accurate_r_per_g = middle[0];
        r.accurate_b_per_g = middle[1];
    }
    const float white[2] = {r.accurate_r_per_g, r.accurate_b_per_g};
    awb_seed_filter_pair(awb->white_point_filter, awb->white_point_companion, white);
    awb_seed_filter_pair(awb->tracking_filter, awb->tracking_companion, white);
    r.distance_from_convergence = 0.4f;
    r.final_r_per_g = r.accurate_r_per_g;
    r.final_b_per_g = r.accurate_b_per_g;
    r.cct = awb->config.block.default_cct;
    awb->sound_results = r;
    if (cc) {
        const int32_t applied = 1;
        add_record(awb->mkn, debug_records.awb_tuning_applied, &applied, 1);
    }
    return result_ok;
}

extern "C" void awb_deinit(awb_state *awb) {
    if (!awb) return;
    destroy_polygon(awb->hull);
    for (temporal_filter *f : {awb->white_point_filter, awb->white_point_companion,
                               awb->tracking_filter, awb->tracking_companion,
                               awb->preference_filter, awb->face_filter, awb->face_result_filter})
        filter_destroy(f);
    release_buffers(awb->buffers);
    awb_release_config(awb->config);
    release_block(awb->candidates);
    release_block(awb->hull_scratch);
    release_block(awb->usage_map);
    release_block(awb->level_numbers);
    release_block(awb->level_first);
    release_block(awb->level_bands);
    release_block(awb->level_segments);
    std::free(awb);
}

extern "C" awb_results *awb_get_results(awb_state *awb) {
    return awb ? &awb->results : nullptr;
}
