// The builder of AE's configuration: auto exposure's reader of its stored
// tuning block (besides the exported limit selection, which copies the
// stored sets). Every conversion of a tuned value (units, fixed point to
// float, the defaults of absent blocks, the tables the run looks up) happens
// here, once per configuration, at creation and at re-tuning; a run reads
// the values ready and converts nothing.
#include "ae/ae_config.h"

#include <new>

#include "ae/ae_flicker_decision.h"
#include "core/config/tuning_view_ae.h"
#include "toolkit/arena.h"

namespace zo {

namespace {

// The multi-exposure plan's targets without a limit table.
constexpr float hdr_default_dark_target = 0.01f;
constexpr float hdr_default_highlight_target = 0.8f;

// Totals of slot 7 when the tuning has none.
constexpr uint32_t default_flash_total_min = 500;
constexpr uint32_t default_flash_total_max = 1056000;

// Q15 values are u16 x 3.0518e-05, the tuning's own constant.
float q15(uint16_t v) {
    // The constant is slightly more than 1/32768, so a stored 32768 becomes about 1.00001 rather
    // than exactly 1.
    return float(v) * 3.0518e-05f;
}

// For unsigned fields only; 98304 gives 1.5. The signed EV bias is converted separately, since a
// negative value would wrap here.
float q16(uint32_t v) {
    return float(v) / 65536.0f;
}

// Only the pointer to the weights is taken, so the tuning's weight data must outlive the
// configuration built from it.
ae_weight_map weight_map_of(const ae_weight_grid &g) {
    return {uint32_t(g.metering_mode), g.width, g.height, g.weights};
}

// Per metering mode the last map with weights for it: the one a run's scan
// over the whole table would end on. A mode no map has weights for, or a
// negative one, is never picked, so it takes no place.
void take_weight_maps(const ae_main_record &main, ae_config &c) {
    c.weight_map_count = 0;
    c.has_first_weight_map = main.weight_grids && main.weight_grid_count > 0;
    if (!c.has_first_weight_map) return;
    // The first entry is taken unfiltered: unlike the maps per mode, it may have no weights or a
    // negative mode, which the cast turns into a large number.
    c.first_weight_map = weight_map_of(main.weight_grids[0]);
    for (uint32_t k = 0; k < main.weight_grid_count; ++k) {
        const ae_weight_grid &g = main.weight_grids[k];
        if (g.metering_mode < 0 || !g.weights) continue;
        uint32_t slot = 0;
        // Looks for a slot already holding this mode, so a later map replaces an earlier one.
        // Modes 1, 2, 1 end with two slots, the first holding the third entry.
        while (slot < c.weight_map_count &&
               c.weight_maps[slot].metering_mode != uint32_t(g.metering_mode))
            ++slot;
        // The scan goes on instead of stopping, because a later entry can still replace the map of
        // a mode that already has a slot.
        if (slot == c.weight_map_count) {
            // More modes than the decoder keeps maps: the later ones go.
            if (slot == ae_max_weight_maps) continue;
            ++c.weight_map_count;
        }
        c.weight_maps[slot] = weight_map_of(g);
    }
}

// The targets get their defaults first and the table then overrides them. Without a table
// multi_exposure_factor is left as it was, which is zero because the caller starts from a cleared
// configuration.
void take_limit_table(const ae_tuning_block &tuning, ae_config &c) {
    c.has_limit_table = tuning.limits != nullptr;
    c.hdr_dark_target = hdr_default_dark_target;
    c.hdr_highlight_target = hdr_default_highlight_target;
    if (const ae_limit_table *table = tuning.limits) {
        c.multi_exposure_factor[0] = table->multi_exposure_factor[0];
        c.multi_exposure_factor[1] = table->multi_exposure_factor[1];
        c.hdr_dark_target = table->multi_exposure_factor[0];
        c.hdr_highlight_target = table->multi_exposure_factor[1];
    }
    // Called with or without a limit table, since it applies its own defaults and also reads the
    // two-exposure slot.
    c.ratios = ae_ratio_tuning_of(&tuning);
    c.alternating = tuning.two_exposure ? tuning.two_exposure->alternating : 0;
}

}  // namespace

bool ae_tuning_has_main(const ae_tuning_block *tuning) {
    return tuning && tuning->main;
}

// A missing block or main record counts as disabled, and the order of the tests keeps main from
// being read through null.
bool ae_tuning_enabled(const ae_tuning_block *tuning) {
    return ae_tuning_has_main(tuning) && tuning->main->ae_enabled != 0;
}

// Dereferences the main record unchecked, so ae_tuning_has_main must hold first. The result starts
// zeroed, so values that the optional slots do not supply stay at zero or at the defaults set
// here.
ae_config ae_config_of(const ae_tuning_block &tuning, const ae_persistent_record *persistent) {
    const ae_main_record &main = *tuning.main;
    ae_config v{};
    v.default_flicker_mode = main.default_flicker_mode;
    // Both modes must be mains modes: a tuned default of another kind is kept whatever was
    // learned, and a learned mode of another kind is ignored.
    if (persistent && is_mains_mode(main.default_flicker_mode) &&
        is_mains_mode(persistent->flicker_mode)) {
        v.default_flicker_mode = persistent->flicker_mode;
    }
    v.convergence_threshold = float(main.convergence_threshold_mev) / 1000.0f;
    // Kept both raw and in seconds: 384 is 1.5 s.
    v.convergence_time_q8 = main.convergence_time_q8;
    v.convergence_time = float(main.convergence_time_q8) / 256.0f;
    v.flash_total_min = default_flash_total_min;
    v.flash_total_max = default_flash_total_max;
    if (const ae_flash_limits *f = tuning.flash_limits) {
        v.flash_total_min = f->flash_total_min;
        v.flash_total_max = f->flash_total_max;
    }
    // A fixed neutral factor; no tuning slot supplies it.
    v.two_exposure_factor = 1.0f;
    v.cold_start_gain[0] = float(main.cold_start_gain_q16[0]) * (1.0f / 65536.0f);
    v.cold_start_gain[1] = float(main.cold_start_gain_q16[1]) * (1.0f / 65536.0f);
    v.saturation_weight = float(int64_t{main.saturation_weight_q16}) / 65536.0f;
    // The field is signed: -32768 gives a bias of -0.5 EV.
    v.ev_bias = float(main.ev_bias_q16) / 65536.0f;

    v.default_feature_mask = main.default_feature_mask;
    v.cold_start_exposure_time_us = main.cold_start_exposure_time_us;
    v.cold_start_total_min = main.cold_start_total_min;
    v.cold_start_total_max = main.cold_start_total_max;
    v.converged_threshold = float(main.converged_threshold_mev) / 1000.0f;
    v.converged_threshold_faces = float(main.converged_threshold_faces_mev) / 1000.0f;
    v.max_preflash_frames = main.max_preflash_frames;
    v.still_frame_count = main.still_frame_count;
    // The top bit switches the cadence off without touching the steps: 0x03 is enabled with 3
    // steps, 0x83 disabled with the same 3.
    v.cadence_enabled = (main.cadence & 0x80u) == 0;
    v.cadence_steps = main.cadence & 0x7fu;
    v.frozen_frame_multiplier = main.frozen_frame_multiplier;
    v.face_exit_delay_us = main.face_exit_delay_us;
    take_limit_table(tuning, v);
    take_weight_maps(main, v);
    return v;
}

// Unlike ae_config_of this accepts a block without a main record; the values taken from it then
// stay zero, while the slots below still apply or fall back to their defaults.
ae_metering_config ae_metering_config_of(const ae_tuning_block &tuning) {
    ae_metering_config c{};
    const ae_main_block *main = tuning.main;
    if (main) {
        c.base_target = q15(main->base_target_q15);
        c.max_target = q15(main->max_target_q15);
        c.median_target = q15(main->median_target_q15);
        c.max_raised_target = q15(main->max_raised_target_q15);
        c.highlight_fraction = q16(main->highlight_fraction_q16);
        c.highlight_level = q16(main->highlight_level_q16);
        c.saturation_weight = q16(main->saturation_weight_q16);
        c.low_light_factor = q15(main->low_light_factor_q15);
        c.high_light_factor = q15(main->high_light_factor_q15);
        c.face_lower_target = q15(main->face_lower_target_q15);
        c.face_upper_confident = q15(main->face_upper_confident_q15);
        c.face_lower_unconfident = q15(main->face_lower_unconfident_q15);
        c.face_upper_target = q15(main->face_upper_target_q15);
        c.backlit_subject_level = q15(main->backlit_subject_level_q15);
        c.face_coverage = q15(main->face_coverage_q15);
        c.region_dark_target = q15(main->region_dark_target_q15);
        c.region_bright_target = q15(main->region_bright_target_q15);
        c.ev_bias = float(main->ev_bias_q16) / 65536.0f;
        c.low_light_lux_lower = float(main->low_light_lux_lower);
        c.low_light_lux_upper = float(main->low_light_lux_upper);
        c.high_light_lux_lower = float(main->high_light_lux_lower);
        c.high_light_lux_upper = float(main->high_light_lux_upper);
        c.median_raise_lux_lower = float(main->median_raise_lux_lower);
        c.median_raise_lux_upper = float(main->median_raise_lux_upper);
        c.spot_region_share = q15(main->spot_region_share_q15);
    }
    if (tuning.region_bounds) {
        c.region_min_target = q15(tuning.region_bounds->min_target_q15);
        c.region_max_target = q15(tuning.region_bounds->max_target_q15);
    } else if (main) {
        // Without region bounds of their own, regions are held between the general base and
        // maximum targets; with no main record either, both bounds stay zero.
        c.region_min_target = q15(main->base_target_q15);
        c.region_max_target = q15(main->max_target_q15);
    }
    if (tuning.mode_ramp) {
        c.mode_ramp_lux_lower = tuning.mode_ramp->lux_lower;
        c.mode_ramp_lux_upper = tuning.mode_ramp->lux_upper;
    } else {
        // The default ramp, in lux, for tunings without this slot.
        c.mode_ramp_lux_lower = 200;
        c.mode_ramp_lux_upper = 1000;
    }
    if (const ae_flash_limits *f = tuning.flash_limits) {
        c.flash_base_target = q15(f->base_target_q15);
        c.flash_max_target = q15(f->max_target_q15);
        c.flash_highlight_level = q16(f->highlight_level_q16);
        c.flash_face_switch = f->face_switch;
    } else {
        c.flash_base_target = 0.12f;
        c.flash_max_target = 0.25f;
        // The highlight level falls back to the main record's, while the two flash targets have
        // fixed defaults, so flash metering shares the normal highlight level unless its own slot
        // is present.
        c.flash_highlight_level = main ? q16(main->highlight_level_q16) : 0.0f;
        c.flash_face_switch = 0;
    }
    return c;
}

// Starts from ratios of at least 1 with no upper bound, -1 meaning unbounded. The limit table and
// the two-exposure slot are optional independently: a block with only the latter keeps the default
// ranges but takes its two-exposure value.
ae_ratio_tuning ae_ratio_tuning_of(const ae_tuning_block *tuning) {
    ae_ratio_tuning r{{1.0f, -1.0f}, {1.0f, -1.0f}, 0};
    if (!tuning) return r;
    if (const ae_limit_table *table = tuning->limits) {
        r.first_pair = {table->first_pair_ratio_bounds[0], table->first_pair_ratio_bounds[1]};
        r.middle_pairs = {table->middle_pair_ratio_bounds[0], table->middle_pair_ratio_bounds[1]};
    }
    r.two_exposure = tuning->two_exposure ? tuning->two_exposure->two_exposure : 0;
    return r;
}

// A missing main record also gives 0, so callers cannot tell it from a stored time of 0.
uint32_t ae_convergence_time_q8_of(const ae_tuning_block *tuning) {
    return tuning && tuning->main ? tuning->main->convergence_time_q8 : 0;
}

size_t ae_tuning_binding_size() {
    return sizeof(ae_tuning_block);
}

// Returns null when the arena has no block to give, so the result must be checked before binding.
// The memory belongs to the arena and is not to be deleted.
ae_tuning_block *ae_take_tuning_binding(alloc_arena *arena) {
    void *block = alloc_zeroed(arena, sizeof(ae_tuning_block));
    return block ? new (block) ae_tuning_block{} : nullptr;
}

// The choice is set after the copy, which would otherwise overwrite it with the source's pointer.
// The copy is shallow: the records it points to are shared with the source block and must outlive
// the binding, and so must the choice. The source itself is not written, so each re-tuning can
// bind again from a fresh block.
void ae_bind_tuning(ae_tuning_block &binding, const ae_tuning_block &tuning,
                    ae_limit_choice *choice) {
    binding = tuning;
    binding.limit_choice = choice;
}

}  // namespace zo
