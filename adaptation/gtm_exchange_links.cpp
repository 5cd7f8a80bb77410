// The links of a run over a toolbox frame, with AE's latest reset of the WDR
// factor taken into GTM's record first.
#include "adaptation/gtm_exchange_links.h"

#include "analysis/frame_view.h"
#include "analysis/gtm_exchange.h"

bool gtm_toolbox_links(atbx_frame *frame, gtm_cross_module_links *out) {
    gtm_exchange *own = gtm_exchange_of(frame);
    gtm_frame_exchange *own_frame = gtm_frame_exchange_of(frame);
    const ae_lasting_exchange *ae = zo::frame_view(frame).from_ae_lasting();
    if (!own || !own_frame || !ae) return false;
    gtm_take_wdr_resets(*own, *ae);
    *out = {&own->feature_switch,    &own->min_gamma,  &own->saturation_factor,
            &own->bw_chart_detected, &own->wdr_factor, &own->wdr_mode,
            &ae->gain_product,       &own->ae_hint,    &ae->flicker_lock,
            &own_frame->chart_state};
    return true;
}
