// Each producer's way to its own record of the frame.
#include "analysis/atbx_analysis.h"

namespace {

frame_exchange *slot_exchange(atbx_frame *frame) {
    atbx_frame_storage *slot = atbx_storage_of(frame);
    return slot ? &slot->exchange : nullptr;
}

}  // namespace

awb_exchange *awb_exchange_of(atbx_frame *frame) {
    frame_exchange *e = slot_exchange(frame);
    return e ? &e->awb : nullptr;
}

af_exchange *af_exchange_of(atbx_frame *frame) {
    frame_exchange *e = slot_exchange(frame);
    return e ? &e->af : nullptr;
}

gtm_exchange *gtm_exchange_of(atbx_frame *frame) {
    atbx_state *atbx = atbx_of(frame);
    return atbx ? &atbx->lasting.gtm : nullptr;
}

gtm_frame_exchange *gtm_frame_exchange_of(atbx_frame *frame) {
    frame_exchange *e = slot_exchange(frame);
    return e ? &e->gtm : nullptr;
}

ae_frame_exchange *ae_frame_exchange_of(atbx_frame *frame) {
    frame_exchange *e = slot_exchange(frame);
    return e ? &e->ae : nullptr;
}

ae_lasting_exchange *ae_lasting_exchange_of(atbx_frame *frame) {
    atbx_state *atbx = atbx_of(frame);
    return atbx ? &atbx->lasting.ae : nullptr;
}
