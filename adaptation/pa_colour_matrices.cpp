// The colour-correction matrix and the advanced colour matrices for the white
// point: blended or interpolated over the tuned light sources, then adapted
// for the part of the light's cast the picture keeps.
#include <algorithm>
#include <cmath>

#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"
#include "toolkit/matrix_symmetric.h"

namespace zo {

namespace {

colour_weighting_context weighting_context(const pa_config &config, const frame_view &frame) {
    return {&config.weighting, frame.ir(), config.weighting_exponent};
}

}  // namespace

void pa_colour_matrices(pa_state &pa, const frame_view &frame, const awb_results &awb) {
    pa_results_v1 &r = *pa.results_v1;
    const pa_config &config = pa.config;
    const float x = awb.accurate_r_per_g, y = awb.accurate_b_per_g;
    // The blends reach the toolbox's points through the frame: without one
    // they keep the identity.
    const colour_weighting_context context = weighting_context(config, frame);
    const colour_weighting_context *toolbox = frame.present() ? &context : nullptr;

    const acm_tuning &acm = config.acm;
    if (!config.has_acm || !acm.lights) {
        weighted_ccm(toolbox, config.cmc->light_sources, r.ccm, pa.ccm_weights, 1, x, y);
        return;
    }
    if (r.acm) {
        r.acm->sector_table = acm.sector_table;
        r.acm->adaptation_type = acm.adaptation_type;
    }
    const uint32_t lights = acm.light_count, sectors = acm.sector_count;
    if (acm.mode == 0) {
        set_symmetric_3x3_matrix_unity(r.ccm, 1);
        if (r.acm) set_symmetric_3x3_matrix_unity(r.acm->matrices[0], int32_t(sectors));
    } else if (acm.mode == 3) {
        weighted_acm_cct_based(acm.lights, lights, sectors, config.locus, config.locus_count, r.acm,
                               x, y, r.ccm, pa.ccm_weights);
    } else {
        weighted_acm(acm.lights, toolbox, lights, sectors, r.acm, r.ccm, x, y, pa.ccm_weights);
    }
}

void pa_chromatic_adaptation(pa_state &pa, const frame_view &frame, const awb_results &awb) {
    pa_results_v1 &r = *pa.results_v1;
    float degree = 0.0f, x_ratio = 1.0f, z_ratio = 1.0f;
    get_bradford_adaptation_parameters(pa.mkn, pa.config.bradford, pa.config.bradford_count,
                                       &degree, &x_ratio, &z_ratio, float(awb.cct),
                                       frame.lux().value_or(0.0f));
    if (!(degree > 0.0f)) return;
    float m[9];
    compute_bradford_adaptation_matrix(r.acm ? r.acm->adaptation_type : 0, m, degree, x_ratio,
                                       z_ratio);
    if (r.acm) apply_bradford_adaptation_to_ccm(m, r.acm->sector_count, r.acm->matrices);
    apply_bradford_adaptation_to_ccm(m, 1, &r.ccm);
}

void pa_publish_matrices(pa_state &pa) {
    pa_results_v1 &r = *pa.results_v1;
    // A light's matrix of the characterization or the ACM record that is not
    // finite reaches every blend it takes part in.
    const size_t acm_floats = r.acm && pa.sound_acm_matrices ? size_t{r.acm->sector_count} * 9 : 0;
    float *acm = acm_floats ? r.acm->matrices[0] : nullptr;
    float *kept_acm = acm_floats ? pa.sound_acm_matrices[0] : nullptr;
    const auto finite = [](const float *m, size_t count) {
        return std::all_of(m, m + count, [](float v) { return std::isfinite(v); });
    };
    if (finite(r.ccm, 9) && finite(acm, acm_floats)) {
        std::copy_n(r.ccm, 9, pa.sound_ccm);
        std::copy_n(acm, acm_floats, kept_acm);
    } else {
        std::copy_n(pa.sound_ccm, 9, r.ccm);
        std::copy_n(kept_acm, acm_floats, acm);
    }
}

}  // namespace zo
