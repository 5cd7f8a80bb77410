// What a frame leads to: the other slot's frame, the tone module's B/W chart
// flag, the analysis feature flags of the tuning, and the accessors of the library
// frame. None takes a lock but the B/W chart flag's, which the tone module
// publishes while runs of other modules may read it; the rest change only at
// tuning or in the runs of the same frame.
#include "analysis/atbx_state.h"
#include "analysis/frame_view.h"

namespace {

// Bits of the analysis feature flags.
enum feature_bit : uint32_t {
    bw_chart_detection = 1u << 0,
    lsc_face_based_off = 1u << 1,
    ae_update_skip = 1u << 2,
    colour_chart_mode = 1u << 3,
    af_document_mode = 1u << 4,
};

uint8_t feature(const atbx_frame *frame, uint32_t bit) {
    const atbx_state *atbx = atbx_of(frame);
    const atbx_frame_storage *slot = atbx ? atbx->storage[atbx_nonflash_slot] : nullptr;
    return slot && slot->feature_flags && (*slot->feature_flags & bit) ? 1 : 0;
}

}  // namespace

extern "C" atbx_frame *atbx_get_flash_frame(atbx_frame *frame) {
    atbx_state *atbx = atbx_of(frame);
    return atbx ? atbx->frames[atbx_flash_slot] : nullptr;
}

extern "C" atbx_frame *atbx_get_nonflash_frame(atbx_frame *frame) {
    atbx_state *atbx = atbx_of(frame);
    return atbx ? atbx->frames[atbx_nonflash_slot] : nullptr;
}

extern "C" uint8_t atbx_is_special_bw_chart_detected(atbx_frame *frame) {
    return zo::frame_view(frame).bw_chart_detected();
}

extern "C" uint8_t atbx_is_special_bw_chart_detection_on(atbx_frame *frame) {
    return feature(frame, bw_chart_detection);
}

extern "C" uint8_t atbx_lsc_face_based_off(atbx_frame *frame) {
    return feature(frame, lsc_face_based_off);
}

extern "C" uint8_t atbx_is_ae_update_skip_on(atbx_frame *frame) {
    return feature(frame, ae_update_skip);
}

extern "C" uint8_t atbx_vcx_on(atbx_frame *frame) {
    return feature(frame, colour_chart_mode);
}

extern "C" uint8_t atbx_is_auto_focus_document_mode(atbx_frame *frame) {
    return feature(frame, af_document_mode);
}

tuning_configuration *atbx_get_tuning(const atbx_state *atbx) {
    return atbx ? atbx->tuning : nullptr;
}

const rgbs_grid *atbx_frame_rgbs_copy(const atbx_frame *frame, uint32_t exposure_index) {
    const atbx_state *atbx = atbx_of(frame);
    if (!atbx || exposure_index >= atbx->exposures_max) return nullptr;
    return frame->exposures[exposure_index].rgbs;
}

atbx_frame *atbx_current_frame(atbx_state *atbx) {
    if (!atbx) return nullptr;
    const atbx_shared_lock shared(*atbx);
    return atbx->current_frame;
}

void atbx_set_current_frame(atbx_state *atbx, atbx_frame *frame) {
    if (!atbx) return;
    const atbx_shared_lock shared(*atbx);
    atbx->current_frame = frame;
}
