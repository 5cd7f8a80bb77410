// The colour matrix that renders a white point: the tuned per-light
// matrices blended for where the white point lies, as the parameter adaptor
// will blend them for the picture.
#include <algorithm>

#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_cmc.h"
#include "toolkit/owned_array.h"

namespace zo {

// Overwrites `out` without releasing what it held, so an already built blend must go through
// awb_release_colour_blend first. The blend owns `acm_lights` and `weights`, while `cmc_lights`
// points into the tuning, which therefore has to outlive it.
result_code awb_build_colour_blend(const tuning_configuration &tuning, awb_colour_blend &out) {
    out = awb_colour_blend{};
    out.cmc_lights = tuning.cmc ? tuning.cmc->light_sources : nullptr;
    const t3aplus_tuning *set = tuning.record_set;
    uint32_t weights = colour_weighting_points_max;
    if (set && set->acm_record && set->acm_light_sources && set->acm_light_source_count) {
        const uint32_t n = set->acm_light_source_count;
        out.acm_lights = allocate_array<colour_matrix_light>(n);
        if (!out.acm_lights) return result_out_of_memory;
        for (uint32_t j = 0; j < n; ++j) {
            const acm_light_source &source = set->acm_light_sources[j];
            out.acm_lights[j] = {source.head->id,
                                 {source.head->chromaticity[0], source.head->chromaticity[1]},
                                 source.head->cct,
                                 source.matrix,
                                 source.sector_matrices};
        }
        out.acm_light_count = n;
        // One scratch array serves either kind of light, so it takes the larger size: the fixed
        // maximum, or n where the record lists more lights than that.
        weights = std::max(weights, n);
    }
    out.weights = allocate_array<float>(weights);
    if (!out.weights) {
        // Frees the light array filled above and clears `out`, so after a failed build
        // awb_colour_matrix finds no weights and yields zeros.
        awb_release_colour_blend(out);
        return result_out_of_memory;
    }
    return result_ok;
}

// The borrowed CMC lights are dropped, not freed.
void awb_release_colour_blend(awb_colour_blend &blend) {
    release_block(blend.acm_lights);
    release_block(blend.weights);
    blend = awb_colour_blend{};
}

void awb_colour_matrix(const awb_frame_inputs &in, awb_state &awb, float m[9], float r_per_g,
                       float b_per_g) {
    const awb_colour_blend &b = awb.config.colour_blend;
    // A zero matrix stands for having no blend; skin_distance tests m[0] for it before inverting.
    if (!b.weights) {
        std::fill_n(m, 9, 0.0f);
        return;
    }
    // Set where the build found an ACM record with lights; the CMC lights serve otherwise.
    if (b.acm_lights) {
        // Only the base matrix is wanted: a scratch set without sectors.
        pa_acm_set no_sectors{};
        in.frame.weighted_acm(b.acm_lights, b.acm_light_count, 0, &no_sectors, m, r_per_g, b_per_g,
                              b.weights);
    } else {
        in.frame.weighted_ccm(b.cmc_lights, m, b.weights, 0, r_per_g, b_per_g);
    }
}

}  // namespace zo

extern "C" void awb_colour_matrix_at_white_point(awb_state *awb, atbx_frame *frame, float m[9],
                                                 float r_per_g, float b_per_g) {
    // Without a state the caller's matrix stays as it was.
    if (!awb || !m) return;
    zo::awb_colour_matrix(awb_read_frame_inputs(zo::frame_view(frame)), *awb, m, r_per_g, b_per_g);
}
