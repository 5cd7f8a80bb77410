// Creation, re-tuning, reset and destruction of the AF state, and the
// accessors the library frame uses.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "af/af_calibration.h"
#include "af/af_config.h"
#include "af/af_depth.h"
#include "af/af_kvod_validation.h"
#include "af/af_lens_model.h"
#include "af/af_records.h"
#include "af/af_state.h"
#include "af/af_tuning.h"
#include "af/af_work_block.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_cmc.h"

namespace zo {

namespace {

constexpr uint32_t default_manual_distance_mm = 5000;
// Matches the infinity slot, position 1, of the built-in range (100, 175, ...), so a caller
// without a range gets the same lens position as one holding the built-in range.
constexpr int32_t builtin_default_position = 175;

// The re-tuning itself: every value is worked out first, so that a refusal or
// a failed allocation leaves the state on the tuning it had.
result_code af_apply_tuning(af_state &af, const tuning_configuration *tuning) {
    af_tuning_values values;
    af_region_grid_tuning grid;
    const result_code rc = af_tuning_from_source(af_read_tuning(tuning), values, grid);
    if (rc != result_ok) return rc;
    const uint16_t regions = static_cast<uint16_t>(grid.columns * grid.rows);
    // The block only grows here: going from 63 regions to 25 keeps the larger one, so work.regions
    // is a capacity and can exceed the current grid's count. A new state starts at 0 and allocates
    // on its first tuning. The resize comes before the assignments below because it is the last
    // step that can fail.
    if (af.work.regions < regions) {
        if (resize_work_block(af, regions) != result_ok) return result_out_of_memory;
    }
    af.tuning = values;
    af_window &w = af.window;
    // The current grid and its default are set together, which discards any other grid the window
    // was using.
    w.columns = w.default_columns = grid.columns;
    w.rows = w.default_rows = grid.rows;
    w.width_pct = grid.width_pct;
    w.height_pct = grid.height_pct;
    // The counts follow the grid at once, and the next frame lays the regions
    // out anew.
    update_woi_parameters(&w, &af.layout);
    w.layout_pending = 1;
    af.scene_change_multiplier_in_use = af.tuning.scene_change_multiplier;
    return result_ok;
}

// When the characterization names another camera module than the one the
// saved section learned on, the learned range is dropped.
void adopt_module_identity(af_state &af, const tuning_configuration *tuning) {
    const cmc_data *cmc = tuning ? tuning->cmc : nullptr;
    // Without a module identity to compare, the learned range is kept.
    if (!cmc || !cmc->general) return;
    namespace pf = af_parameters_field;
    const std::span<uint8_t> section = parameters_bytes(&af);
    const char *identity = cmc->general->module_identity;
    // The identity is a fixed-length byte field, compared and copied whole, so it needs no
    // terminator.
    char stored[pf::module_identity_length] = {};
    byte_reader(section).sub(pf::module_identity, sizeof stored).read_bytes(stored, sizeof stored);
    if (std::memcmp(stored, identity, sizeof stored) == 0) return;
    // Storing the new identity makes the next comparison match, so a range learned from now on
    // survives. A zeroed section normally takes this path too and gets its identity here.
    byte_writer(section)
        .sub(pf::module_identity, sizeof stored)
        .write_bytes(identity, sizeof stored);
    // An all-zero range fails the learned-range test, which asks for a positive end, and therefore
    // reads as nothing learned.
    byte_writer(section)
        .sub(pf::learned_base_range, pf::learned_range_fields)
        .fill(0, pf::learned_range_fields);
}

// Sets only the fields whose start value needs stating; the others rely on the zeroed allocation.
// It must run after the lens model and range_a are filled, because the last line converts a
// position with both.
void set_start_values(af_state &af) {
    af.frame_use = af_use_none;
    af.last_frame_use = af_use_none;
    af.manual_distance_mm = default_manual_distance_mm;
    af.results.focus_distance_mm = 10000;
    af.results.final_position_reached = 1;
    af.face_window_saved = {0, 0, 8192, 8192};
    af.scene_class = 3;
    af.resolution_index = -1;
    af.search.pass = 1;
    af.search.phase = 0;
    af.search.direction = -1;
    af.search.previous_direction = -1;
    af.search.focus_change_factor = 1.0f;
    // No region is chosen yet; a negative index makes the first accepted peak take the head of the
    // sorted list.
    af.peak_state.chosen_region = -1;
    af.peak_state.previous_chosen_region = -1;
    af.restart_pending_count = 0;
    set_default_woi_coordinates(&af.window);
    af.window.layout_pending = 1;
    // The caller's position 0 is rarely the internal 0: with a lens range of -10..1000 it becomes
    // 10, and on a reversed module 1000.
    af.next_position = to_internal_position(af, 0);
}

}  // namespace

}  // namespace zo

extern "C" af_state *af_init(tuning_configuration *tuning, const binary_data *kvod, makernote *mkn,
                             const char *mkn_key) {
    using namespace zo;
    const af_tuning_source source = af_read_tuning(tuning);
    // Tuning that switches autofocus off also yields null, so a null result does not by itself
    // mean a failure.
    if (source.record_present && (source.flag_word & af_level_off)) return nullptr;

    const int64_t positions = lens_range_positions(tuning);
    if (positions <= 0) return nullptr;
    const af_lens_bins bins = af_lens_bins_for(static_cast<uint64_t>(positions));
    const uint64_t block_size = af_state_block_size(bins);
    // One zeroed block holds the fixed state, then the calibration record, then its parameters.
    // Zeroing also leaves the work pointer null, which lets af_deinit take a state that is only
    // partly built.
    auto *block = static_cast<uint8_t *>(std::calloc(1, block_size));
    if (!block) return nullptr;
    auto *af = reinterpret_cast<af_state *>(block);
    af->lens_bins = bins;
    af->calibration_record_size = af_calibration_record_size(bins);
    af->calibration_parameters_size = af_calibration_parameters_size(bins);
    af->calibration_record = reinterpret_cast<af_calibration_record *>(block + af_state_fixed_size);
    af->calibration_parameters = reinterpret_cast<af_calibration_parameters *>(
        block + af_state_fixed_size + af->calibration_record_size);
    af->mkn = mkn;
    af->mkn_key = mkn_key;
    // These point back into the same block, so the state cannot be moved or copied bytewise.
    af->bracketing.positions = af->bracket_positions;
    af->bracketing.distances = af->bracket_distances;

    // The two sections are learned together: one without the other (or a
    // record whose bins the other's lists do not fit) is not used.
    bool record_loaded = false, parameters_loaded = false;
    af_load_kvod_section(kvod, af, 2, record_loaded);
    clear_record_slots(record_bytes(af), bins);
    af_load_kvod_section(kvod, af, 3, parameters_loaded);
    const bool calibration_loaded = record_loaded && parameters_loaded;
    if (!calibration_loaded) {
        std::memset(record_bytes(af).data(), 0, record_bytes(af).size());
        std::memset(parameters_bytes(af).data(), 0, parameters_bytes(af).size());
    }
    // Runs after the wipe above, which would erase the stored identity, and before the focus
    // ranges are set up, which would otherwise start from another module's learned range.
    adopt_module_identity(*af, tuning);
    clear_parameters_slots(parameters_bytes(af));

    if (af_depth_create(*af) != result_ok || af_update_tuning(af, tuning) != result_ok) {
        af_deinit(af);
        return nullptr;
    }
    update_optomechanics_parameters(&af->lens, tuning);
    init_focus_range_parameters(af->calibration_parameters, tuning, &af->range_a, &af->range_b);
    // Needs both the tuned index and the finished range_a, hence its place after the two.
    af->default_position =
        get_default_focus_position(af->tuning.default_position_index, &af->range_a);

    if (!calibration_loaded) {
        // Both bins lie within the n bins, whatever the range and offset.
        const int64_t step = bins.step;
        // With a step of 16 and 64 bins, a lens range of 1023 gives bin 63 and an infinity
        // position of 175 gives bin 10. A negative sum clamps to bin 0.
        const int64_t last_bin = int64_t{bins.bins} - 1;
        const int64_t lens_range = int64_t{af->lens.range_max} - af->lens.range_min;
        const int64_t infinity =
            int64_t{af->lens.offset_up_to_horz} + af->range_a.lens_positions[1];
        write_calibration_defaults(
            record_bytes(af), parameters_bytes(af), bins,
            static_cast<uint16_t>(std::clamp<int64_t>(lens_range / step, 0, last_bin)),
            static_cast<uint16_t>(std::clamp<int64_t>(infinity / step, 0, last_bin)));
    }
    set_start_values(*af);
    write_creation_records(*af);
    return af;
}

// Replaces the tuning values and the region grid only; the lens model, both focus ranges and
// default_position stay as creation set them.
extern "C" result_code af_update_tuning(af_state *af, tuning_configuration *tuning) {
    if (!af) return result_bad_argument;
    return zo::af_apply_tuning(*af, tuning);
}

extern "C" void af_deinit(af_state *af) {
    if (!af) return;
    zo::af_depth_destroy(*af);
    // The work block is an allocation of its own and goes first, while the state still holds its
    // pointer. The calibration sections go with the state.
    std::free(af->work.base);
    std::free(af);
}

extern "C" void af_reinit(af_state *af) {
    if (!af) return;
    // Clears the full capacity rather than the current grid's count, so no old focus value
    // reappears when the grid grows within the block.
    const uint32_t regions = af->work.regions;
    if (af->search_counters.stored_fv1)
        std::memset(af->search_counters.stored_fv1, 0, sizeof(int32_t) * regions);
    if (af->search_counters.stored_fv2)
        std::memset(af->search_counters.stored_fv2, 0, sizeof(int32_t) * regions);
    af->search.concluded = 0;
    af->search.stopped = 0;
    af->search.failure_count = 0;
    af->results.status = af_status_idle;
    af->results.lens_action = 0;
    af->lens_moving_count = 0;
    af->lens_wait_start_us = 0;
    af->statistics_time_us = 0;
    af->still_iterations = 0;
    af->still_done = 0;
    af->stable_face = 0;
    // Creation starts this count at 0; only a restart raises it here.
    af->restart_pending_count = 6;
}

extern "C" void af_set_results(af_state *af, int32_t current_position, int32_t target) {
    if (!af) return;
    if (current_position == target) {
        // next_lens_position keeps its earlier value in this case, so it is a request only while
        // lens_action is 1.
        af->results.lens_action = 0;
        return;
    }
    af->results.next_lens_position = target;
    af->results.lens_action = 1;
}

extern "C" int32_t get_default_focus_position(uint8_t index, const focus_range *range) {
    if (!range) return zo::builtin_default_position;
    // 1 hyperfocal .. 6 100 mm are positions 2 .. 7 of the range.
    return index >= 1 && index <= 6 ? range->lens_positions[index + 1] : range->lens_positions[1];
}

// This and the accessors below return pointers into the state itself: they show later changes and
// end with af_deinit.
extern "C" af_results *af_get_results(af_state *af) {
    return af ? &af->results : nullptr;
}

extern "C" focus_bracketing_results *af_get_bracketing_results(af_state *af) {
    return af ? &af->bracketing : nullptr;
}

extern "C" const lens_model *af_get_lens_model(const af_state *af) {
    return af ? &af->lens : nullptr;
}

extern "C" const focus_range *af_get_tuned_focus_range(const af_state *af) {
    return af ? &af->range_b : nullptr;
}

// The position conversions and the peak choice read this range, including its reversed flag.
extern "C" const focus_range *af_get_adjusted_focus_range(const af_state *af) {
    return af ? &af->range_a : nullptr;
}
