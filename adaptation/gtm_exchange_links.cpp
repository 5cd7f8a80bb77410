// The links of a run over a toolbox frame: copies of the records, with AE's
// latest reset of the WDR factor taken into GTM's own first, published whole
// once the run is done.
#include "adaptation/gtm_exchange_links.h"

#include "analysis/frame_exchange.h"

bool gtm_take_exchange(atbx_frame *frame, gtm_toolbox_exchange *copy, gtm_cross_module_links *out) {
    if (!copy_exchange(frame, &copy->gtm) || !copy_exchange(frame, &copy->frame) ||
        !copy_exchange(frame, &copy->ae))
        return false;
    gtm_take_wdr_resets(copy->gtm, copy->ae);
    gtm_exchange &own = copy->gtm;
    *out = {&own.feature_switch,     &own.min_gamma,  &own.saturation_factor,
            &own.bw_chart_detected,  &own.wdr_factor, &own.wdr_mode,
            &copy->ae.gain_product,  &own.ae_hint,    &copy->ae.flicker_lock,
            &copy->frame.chart_state};
    return true;
}

void gtm_publish_exchange(atbx_frame *frame, const gtm_toolbox_exchange &copy) {
    publish_exchange(frame, copy.gtm);
    publish_exchange(frame, copy.frame);
}
