// What the modules leave each other, one record per producer in a header of
// its own that names its writer and its readers. A module writes only its own
// record, reached through that header; the others read it through the frame
// view.
#pragma once

#include "analysis/ae_exchange.h"
#include "analysis/af_exchange.h"
#include "analysis/awb_exchange.h"
#include "analysis/gtm_exchange.h"

// A frame slot's records: a new frame in the slot clears them.
struct frame_exchange {
    awb_exchange awb;
    af_exchange af;
    gtm_frame_exchange gtm;
    ae_frame_exchange ae;
};

// The toolbox's records, the same for frames of both slots, kept from frame
// to frame.
struct lasting_exchange {
    ae_lasting_exchange ae;
    gtm_exchange gtm;
};

// The WDR factor has two writers, GTM and AE's reset to 1 under flicker
// avoidance, and each reader sees the later of the two: 1 when AE reset it
// after GTM last took the resets in, else GTM's own.
inline float wdr_factor_in_effect(const gtm_exchange &gtm, const ae_lasting_exchange &ae) {
    return ae.wdr_resets != gtm.wdr_resets_taken ? 1.0f : gtm.wdr_factor;
}

// GTM takes AE's latest reset into its own record before it reads or writes
// the factor.
inline void gtm_take_wdr_resets(gtm_exchange &gtm, const ae_lasting_exchange &ae) {
    gtm.wdr_factor = wdr_factor_in_effect(gtm, ae);
    gtm.wdr_resets_taken = ae.wdr_resets;
}
