// What the modules leave each other, one record per producer in a header of
// its own that names its writer and its readers. A module writes only its own
// record, reached through that header; the others read it through the frame
// view.
#pragma once

#include "analysis/af_exchange.h"
#include "analysis/awb_exchange.h"
#include "analysis/gtm_exchange.h"

// A frame slot's records: a new frame in the slot clears them.
struct frame_exchange {
    awb_exchange awb;
    af_exchange af;
    gtm_frame_exchange gtm;
};

// The toolbox's records, the same for frames of both slots, kept from frame
// to frame.
struct lasting_exchange {
    gtm_exchange gtm;
};
