// The metering history as debug records: each ring in slot order, in the
// order a reader of the makernote expects them.
#include "ae/ae_metering_internal.h"

namespace zo {

// Stores the metering history in the makernote: the table pairs each record id with its ring, and
// the loop hands every ring to add_record whole, with ae_history_slots entries in storage order.
// Nothing is rotated into time order, so the ring index written after the table is what relates
// slot positions to the running count. The face rings follow that index, and moving an entry
// changes the order in which the records are added.
void ae_write_metering_records(makernote *mkn, const ae_debug_history &h) {
    const debug_record_ids &ids = debug_records;
    struct ring {
        makernote_record record;
        // The pointer drops the element type, so nothing checks that a ring matches the record
        // paired with it. Each array must also hold ae_history_slots entries, since the loop
        // passes that count for each.
        const void *data;
    } rings[] = {
        {ids.ae_highlight_level, h.highlight_level},
        {ids.ae_highlight_percentile, h.highlight_percentile},
        {ids.ae_pooled_highlight_percentile, h.pooled_highlight_percentile},
        {ids.ae_band_base, h.band_base},
        {ids.ae_median_target, h.median_target},
        {ids.ae_median_target_cap, h.median_target_cap},
        {ids.ae_band_top, h.band_top},
        {ids.ae_base_target, h.base_target},
        {ids.ae_maximum_target, h.maximum_target},
        {ids.ae_adjusted_base_target, h.adjusted_base_target},
        {ids.ae_highlight_candidate, h.highlight_candidate},
        {ids.ae_target_after_highlight_raise, h.after_highlight_raise},
        {ids.ae_target_after_lux_factor, h.after_lux_factor},
        {ids.ae_target_after_ev_shift, h.after_ev_shift},
        {ids.ae_target_after_median_raise, h.after_median_raise},
        {ids.ae_target_after_median_cap, h.after_median_cap},
        {ids.ae_target_after_backlight, h.after_backlight},
        {ids.ae_target_after_guard, h.after_guard},
        {ids.ae_final_target, h.final_target},
        {ids.ae_total_target_exposure_history, h.total_target},
        {ids.ae_luma_mean, h.luma_mean},
        {ids.ae_median_bin, h.median_bin},
        {ids.ae_lux, h.lux},
    };
    for (const ring &r : rings) add_record(mkn, r.record, r.data, ae_history_slots);
    // Reduced to a slot number: a running count of ae_history_slots + 2 is written as 2.
    const int32_t index = int32_t(h.index % ae_history_slots);
    add_record(mkn, ids.ae_ring_index, &index, 1);
    add_record(mkn, ids.ae_face_count, h.face_count, ae_history_slots);
    add_record(mkn, ids.ae_face_percentile_85, h.face_percentile_85, ae_history_slots);
    add_record(mkn, ids.ae_face_area_ratio, h.face_area_ratio, ae_history_slots);
}

}  // namespace zo
