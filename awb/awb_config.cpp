// Building, adopting and releasing white balance's configuration.
#include "awb/awb_config.h"

#include <algorithm>
#include <cmath>

#include "awb/awb_flash_white_map.h"
#include "awb/awb_gamut_mapping.h"
#include "awb/awb_locus_view.h"
#include "core/config/tuning_configuration.h"
#include "toolkit/owned_array.h"

namespace zo {

namespace {

// Filter and ring length: the tuned length, or the convergence time in
// frames of a 34 Hz stream when that is longer.
uint32_t history_length(const awb_tuning_block &b) {
    const float t = std::max({b.convergence_time_1, b.convergence_time_2, b.convergence_time_3});
    // The cast drops the fraction: a longest time of 0.5 gives 17 frames, 0.1 gives 3.
    const uint32_t frames = static_cast<uint32_t>(34.0f * t);
    return std::max(b.white_point_filter_length, frames);
}

}  // namespace

result_code awb_build_config(const awb_config *previous, tuning_configuration *tuning,
                             const awb_tuning_override *override, awb_config &out) {
    out = awb_config{};
    // Starting from the previous block matters because the default writer leaves table pointers
    // and counts alone, so the old tables carry over unless the record replaces them.
    if (previous) out.block = previous->block;
    awb_write_default_block(out.block);
    const bool applied = awb_fill_block(tuning->record_set, override, out.block);
    // Set before the first failure exit: awb_release_config reads this flag, and without it a
    // failed build would free tables that `previous` still uses.
    out.tables_borrowed = !applied && previous;

    const auto fail = [&](result_code code) {
        awb_release_config(out);
        return code;
    };
    awb_tuning_block &b = out.block;
    out.history_length = history_length(b);
    b.brightness_upper = std::max(b.brightness_upper, b.brightness_lower);
    // After the clamp above, an upper level at or below the lower one gives a difference of zero
    // and is rejected here, before the division. The negated test also rejects NaN.
    if (!(std::fabs(b.brightness_upper - b.brightness_lower) >= 0.0001f))
        return fail(result_bad_argument);
    // The line runs from the floor at the lower level to 1 at the upper. With floor 0.2 and levels
    // 100 and 300, slope is 0.004 and intercept -0.2, so brightness 200 weighs 0.6.
    out.brightness_slope = (1.0f - b.brightness_floor) / (b.brightness_upper - b.brightness_lower);
    out.brightness_intercept = b.brightness_floor - b.brightness_lower * out.brightness_slope;

    // Fallback bounds of about 0.1 to 2.0, which stand when there is no usable characterization.
    out.chromaticity_bounds[awb_bound_rg_max] = 2048;
    out.chromaticity_bounds[awb_bound_bg_max] = 2048;
    out.chromaticity_bounds[awb_bound_rg_min] = 102;
    out.chromaticity_bounds[awb_bound_bg_min] = 102;
    chromaticity_characterization *cc = tuning->chromaticity;
    if (cc && cc->point_count > 0 && cc->locus_points[0] && cc->table_points[0]) {
        out.chromaticity = cc;
        out.locus_point_count = cc->point_count;
        if (awb_band_widths(*cc, out) != result_ok) return fail(result_out_of_memory);
        awb_chromaticity_bounds(*cc, b.locus_margin, out.chromaticity_bounds);
        out.window_centre_segment = awb_locus::cct_to_segment(*cc, b.window_centre_cct);
    }
    awb_reference_gains(tuning->cmc, out.reference_gains);
    if (awb_build_colour_blend(*tuning, out.colour_blend) != result_ok)
        return fail(result_out_of_memory);
    return result_ok;
}

void awb_adopt_kept_tables(awb_config &previous, awb_config &next) {
    if (!next.tables_borrowed) return;
    // Ownership passes in two halves: `previous` forgets the pointers, then clearing the flag
    // makes `next` free them on its release.
    awb_clear_block_tables(previous.block);
    next.tables_borrowed = false;
}

void awb_release_config(awb_config &config) {
    // Borrowed tables are only forgotten, not freed.
    if (!config.tables_borrowed) awb_release_block_tables(config.block);
    awb_clear_block_tables(config.block);
    release_block(config.band_widths);
    release_block(config.band_width_reciprocals);
    config.band_widths_valid = false;
    awb_release_gamut_mapping(config.gamut_mapping);
    config.gamut_mapping = nullptr;
    awb_release_flash_white_map(config.flash_white_map);
    config.flash_white_map = nullptr;
    awb_release_colour_blend(config.colour_blend);
}

}  // namespace zo
