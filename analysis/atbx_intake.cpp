// Statistics intake: one frame's statistics into the flash or non-flash slot,
// merged into the frame the slot holds when they name the same frame.
#include "analysis/atbx_intake.h"

#include "analysis/atbx_analysis.h"
#include "analysis/atbx_shading_removal.h"
#include "toolkit/bounded_copy.h"

namespace {

// Status of a pre-flash and of a main flash.
constexpr uint32_t k_flash_pre = 2;
constexpr uint32_t k_flash_main = 3;

uint32_t slot_for(const ae_results *ae) {
    if (!ae || !ae->flash || ae->flash_count == 0) return atbx_nonflash_slot;
    const uint32_t status = ae->flash[0].status;
    return status == k_flash_pre || status == k_flash_main ? atbx_flash_slot : atbx_nonflash_slot;
}

uint32_t given(const void *array, uint32_t count) {
    return array ? count : 0;
}

// A new frame discards every analysis of the slot; what AE keeps from frame
// to frame and the buffers themselves stay.
void reset_slot(atbx_frame_storage &slot) {
    atbx_frame &frame = slot.frame;
    const atbx_frame kept = frame;
    frame = atbx_frame{};
    frame.cache = kept.cache;
    frame.exposures = kept.exposures;
    const ae_frame_exchange kept_ae = slot.exchange.ae;
    slot.exchange = frame_exchange{};
    slot.exchange.ae.face_hold = kept_ae.face_hold;
    slot.exchange.ae.blend_counter = kept_ae.blend_counter;
    for (atbx_exposure_slot &e : slot.exposure_slots) e = {};
    for (atbx_exposure_analysis &a : slot.exposure_analyses) a = {};
    slot.cache.results = {};
}

void take_colour_results(atbx_intake &in, const pa_results_v1 *pa, const awb_results *awb) {
    atbx_frame_storage &slot = in.slot;
    if (pa) {
        zo_memcpy_s(&slot.pa, sizeof slot.pa, pa, sizeof *pa);
        // The greens are applied as one gain.
        const float green = (slot.pa.color_gains[0] + slot.pa.color_gains[3]) / 2.0f;
        slot.pa.color_gains[0] = slot.pa.color_gains[3] = green;
    }
    in.frame.pa = &slot.pa;
    if (awb) {
        zo_memcpy_s(&slot.awb, sizeof slot.awb, awb, sizeof *awb);
        in.frame.awb = &slot.awb;
    }
}

// A grid with cells must fit the slot, each side within its own limit and
// none of them empty. One that does not refuses the whole set before the
// slot is touched: taking the rest would hand the runs a frame whose grid
// went missing without a word.
bool grids_acceptable(const atbx_state &atbx, const rgbs_grid *const *grids, uint32_t count,
                      const hdr_rgbs_grid *hdr) {
    for (uint32_t k = 0; k < count; ++k) {
        const rgbs_grid *g = grids[k];
        if (g && g->cells && !atbx_grid_fits(atbx, g->width, g->height)) return false;
    }
    return !hdr || !hdr->cells || atbx_grid_fits(atbx, hdr->width, hdr->height);
}

}  // namespace

extern "C" atbx_frame *atbx_frame_init(
    atbx_state *atbx, uint64_t frame_id, uint64_t frame_timestamp, uint8_t no_lux_update,
    const ae_results *ae, const statistics_aux_record *aux, const rgbs_grid *const *rgbs_grids,
    uint32_t num_rgbs_grids, const hdr_rgbs_grid *hdr_grid, const af_grid *const *af_grids,
    uint32_t num_af_grids, const kvo_histogram *const *histograms, uint32_t num_histograms,
    const face_state *faces, uint32_t camera_orientation, const pa_results_v1 *pa,
    const shading_table_set *shading_tables, const awb_results *awb,
    const depth_grid *const *depth_grids, uint32_t num_depth_grids, const ir_grid *ir) {
    if (!atbx) return nullptr;
    const uint32_t n_max = atbx->exposures_max;
    if (atbx_ae_exposure_count(ae) > n_max) return nullptr;
    if (std::max({given(rgbs_grids, num_rgbs_grids), given(af_grids, num_af_grids),
                  given(histograms, num_histograms)}) > n_max)
        return nullptr;
    if (!grids_acceptable(*atbx, rgbs_grids, given(rgbs_grids, num_rgbs_grids), hdr_grid))
        return nullptr;

    const uint32_t slot_index = slot_for(ae);
    atbx->last_slot = slot_index;
    atbx_frame_storage &slot = *atbx->storage[slot_index];
    atbx_frame &frame = slot.frame;
    atbx_lock_slot(slot.cache);

    const bool was_valid = frame.valid != 0;
    const bool same_frame =
        was_valid && frame.frame_id == frame_id && frame.timestamp == frame_timestamp;
    // A merge may bring other shading tables and other grids: the grids that
    // wait for their division take it with the tables they were promised,
    // and an analysis's channels are counted from the grid its levels were.
    if (same_frame) {
        atbx_finish_uncorrected_grids(slot);
        atbx_finish_frame_channels(slot);
    }
    if (!same_frame) {
        reset_slot(slot);
        frame.frame_id = frame_id;
        frame.timestamp = frame_timestamp;
        frame.valid = 1;
        frame.orientation = camera_orientation;
        frame.no_lux_update = no_lux_update;
    }
    atbx_intake in{*atbx, slot, frame, was_valid, !same_frame, false, nullptr};

    if (ae) atbx_take_exposures(in, *ae);
    atbx_take_shading(in, shading_tables);
    if (ae) {
        atbx_take_rgbs_grids(in, *ae, rgbs_grids, num_rgbs_grids);
        atbx_take_weight_grid(in, *ae);
    }
    atbx_take_hdr_grid(in, hdr_grid);
    if (ae) atbx_take_af_grids(in, *ae, af_grids, num_af_grids);
    atbx_take_depth_grids(in, depth_grids, num_depth_grids);
    if (ae) atbx_take_histograms(in, *ae, histograms, num_histograms);
    if (aux) {
        zo_memcpy_s(&slot.aux, sizeof slot.aux, aux, sizeof *aux);
        frame.aux_record = &slot.aux;
    }
    atbx_take_faces(in, faces);
    take_colour_results(in, pa, awb);
    atbx_take_ir_grid(in, ir);

    // A frame refused for its gain stages keeps its copies but is no frame
    // of the slot: a later set with the same id starts afresh.
    if (in.stage_mismatch) frame.valid = 0;
    atbx_unlock_slot(slot.cache);
    return in.stage_mismatch ? nullptr : &frame;
}
