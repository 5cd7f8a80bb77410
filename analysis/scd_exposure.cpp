// The two grids brought to one exposure before they are compared. The grids
// are linear in the light: an exposure step on an unchanged view scales every
// cell by the step, which the luminance differences and SSIM would read as a
// new scene. Compared at the darker of the two exposures, which holds the
// less of the view, what is left is what the light and the view did.
#include <algorithm>
#include <cmath>

#include "analysis/atbx_motion_sums.h"
#include "analysis/frame_view.h"
#include "analysis/scd_state.h"

namespace zo {

namespace {

// Steps smaller than this leave the grids as they are: no cell moves by a
// level.
constexpr float negligible_step = 0.002f;
// A grid whose mean lies below this many levels is all but black: what it
// holds is the quantisation and the noise, not the view, and a step from it
// cannot tell a new view from the old one.
constexpr float black_grid_mean = 2.0f;
// Unless the other grid, brought to the black one's exposure, still averages
// this many levels: the view it held would have shown in the black grid, and
// the two are compared (a cut onto a dark view on which the exposure stepped
// by a hair). A few levels there are the same noise and quantisation.
constexpr float lit_grid_mean = 4.0f * black_grid_mean;

float mean_level(const uint8_t *grid, size_t cells) {
    const uint64_t sum = atbx_luma_difference_of(grid, nullptr, cells).sum;
    return cells ? float(double(sum) / double(cells)) : 0.0f;
}

// The exposure the current frame has over the reference's: from the two
// statistics' totals where both have one, otherwise from the change AE
// asked for after the reference (its exposure-change ratio, 0.6 + 0.4 x new
// total / frame total); 1 when neither is known.
float exposure_step(const scd_slot_reference &ref, uint32_t current_total) {
    if (ref.total_exposure != 0 && current_total != 0)
        return float(current_total) / float(ref.total_exposure);
    const float asked = (ref.exposure_change_ratio - 0.6f) / 0.4f;
    return ref.exposure_change_ratio > 0.0f && std::isfinite(asked) && asked > 0.0f ? asked : 1.0f;
}

// Cell v of the brighter grid at the darker exposure, `scale` < 1. A cell
// in which a channel or a pixel clipped is no longer in proportion to its
// light: it holds at least its scaled level, so the darker grid's cell
// `other` above that may be the same light.
uint8_t at_darker_exposure(uint8_t v, bool clipped, uint8_t other, float scale) {
    float level = float(v) * scale;
    if (clipped) level = std::max(level, float(other));
    return uint8_t(std::min(std::lround(level), 255l));
}

}  // namespace

scd_matched_grids scd_match_exposures(scd_state &scd, const scd_slot_reference &ref,
                                      scd_grid_pair reference, scd_const_grid_pair current,
                                      size_t cells, uint32_t current_total) {
    const float step = exposure_step(ref, current_total);
    if (!ref.has_reference || !(std::fabs(step - 1.0f) > negligible_step))
        return {current.levels, false, true};
    if (step < 1.0f) {
        if (mean_level(current.levels, cells) < black_grid_mean &&
            mean_level(reference.levels, cells) * step < lit_grid_mean)
            return {current.levels, false, false};
        for (size_t k = 0; k < cells; ++k)
            reference.levels[k] = at_darker_exposure(reference.levels[k], reference.clipped[k],
                                                     current.levels[k], step);
        return {current.levels, true, true};
    }
    if (mean_level(reference.levels, cells) < black_grid_mean &&
        mean_level(current.levels, cells) / step < lit_grid_mean)
        return {current.levels, false, false};
    if (!scd.scaled_grid || cells > scd.scaled_capacity) return {current.levels, false, true};
    const float scale = 1.0f / step;
    for (size_t k = 0; k < cells; ++k)
        scd.scaled_grid[k] =
            at_darker_exposure(current.levels[k], current.clipped[k], reference.levels[k], scale);
    return {scd.scaled_grid, false, true};
}

void scd_keep_reference_exposure(scd_slot_reference &ref, const frame_view &frame) {
    ref.total_exposure = frame.total_exposure(0);
    ref.exposure_change_ratio = frame.from_ae().exposure_change_ratio;
}

}  // namespace zo
