// GTM's reads over the frame view: AE's and AWB's facts with the flash, the
// frame analysis and its percentiles, the tone faces; and the links into its
// own exchange records and AE's.
#include "adaptation/gtm_frame_inputs.h"

#include <algorithm>
#include <array>

#include "analysis/gtm_exchange.h"

namespace {

// The registry slot of whole-frame histograms.
constexpr uint32_t frame_percentile_slot = 0;

}  // namespace

gtm_frame_facts gtm_read_frame_facts(const zo::frame_view &frame) {
    // Zeroed first, so the early return for an absent frame reports no flags and no flash. The
    // white point is set before that return as well, and a present frame without AWB results keeps
    // it too.
    gtm_frame_facts out{};
    out.awb_r_per_g = 1.0f;
    out.awb_b_per_g = 1.0f;
    if (!frame.present()) return out;
    const ae_frame_exchange ae = frame.from_ae();
    out.face_hold = ae.face_hold;
    out.lux_scene_changed = ae.lux_scene_changed;
    out.two_exposure_mode = ae.two_exposure_mode;
    out.two_exposure_index = ae.two_exposure_index;
    out.exposure_change_ratio = ae.exposure_change_ratio;
    const flash_result *flash = frame.flash();
    // A frame without a flash entry reads as status 0, which gtm_filter_levels does not take for a
    // flash frame, so its levels enter the history.
    out.flash_status = flash ? flash->status : 0;
    if (const awb_results *awb = frame.awb()) {
        out.awb_r_per_g = awb->final_r_per_g;
        out.awb_b_per_g = awb->final_b_per_g;
    }
    return out;
}

bool gtm_frame_analysis(const zo::frame_view &frame, uint32_t exposure,
                        gtm_exposure_analysis *out) {
    const frame_analysis *a = frame.analysis(exposure);
    // On false `out` stays as it was; on true its histogram pointer may still be null.
    if (!a) return false;
    *out = {a->max_bin, a->weighted_histogram};
    return true;
}

float gtm_frame_percentile(const zo::frame_view &frame, uint32_t exposure, float fraction) {
    const frame_analysis *a = frame.analysis(exposure);
    return a ? frame.percentile_f(frame_percentile_slot, a->weighted_channel_percentiles, fraction)
             : 1.0f;
}

uint32_t gtm_frame_faces(const zo::frame_view &frame, gtm_face *out, uint32_t capacity) {
    std::array<zo::frame_view_face, zo::frame_view_max_faces> faces;
    // The smaller of the two limits keeps the view within the local array and the copies within
    // the caller's. Each copy keeps the pointer to the face's histogram, not its bins.
    const uint32_t n = frame.tone_faces(faces.data(), std::min(capacity, zo::frame_view_max_faces));
    for (uint32_t i = 0; i < n; ++i) {
        const zo::frame_view_face &f = faces[i];
        out[i] = {f.area_fraction,
                  f.luma,
                  f.bins,
                  f.pixel_count,
                  {f.rectangle[0], f.rectangle[1], f.rectangle[2], f.rectangle[3]}};
    }
    return n;
}

bool gtm_toolbox_links(atbx_frame *frame, gtm_cross_module_links *out) {
    gtm_exchange *own = gtm_exchange_of(frame);
    gtm_frame_exchange *own_frame = gtm_frame_exchange_of(frame);
    const ae_lasting_exchange *ae = zo::frame_view(frame).from_ae_lasting();
    if (!own || !own_frame || !ae) return false;
    // Done only after the null test, since it dereferences both records, and before linking, so
    // that the run's first read of the WDR factor already sees AE's reset. The links point into
    // the records themselves, so what the run writes lands there at once.
    gtm_take_wdr_resets(*own, *ae);
    *out = {&own->feature_switch,    &own->min_gamma,  &own->saturation_factor,
            &own->bw_chart_detected, &own->wdr_factor, &own->wdr_mode,
            &ae->gain_product,       &own->ae_hint,    &ae->flicker_lock,
            &own_frame->chart_state};
    return true;
}
