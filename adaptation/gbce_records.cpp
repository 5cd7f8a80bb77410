// GBCE's debug records in the caller's makernote, written without the key.
#include <algorithm>
#include <array>

#include "adaptation/gbce_state.h"
#include "adaptation/gbce_steps.h"
#include "core/config/makernote_record_ids.h"

namespace zo {

namespace {

// Percentiles are unsigned and the contrast measures 64 bits wide, while the records hold 32-bit
// signed entries; the cast narrows without a range check.
int32_t s32(int64_t v) {
    return static_cast<int32_t>(v);
}

}  // namespace

// Takes the values from before smoothing. When the contrast analysis was skipped, the points still
// hold their defaults and the measures are 0.
void gbce_write_frame_records(gbce_state *g, const gbce_frame_values &unfiltered,
                              const gbce_measures &m, int32_t lux) {
    const auto &p = m.percentiles;
    // Entries are told apart by position alone, so inserting or reordering one changes the
    // record's layout.
    const std::array<int32_t, 15> measures = {unfiltered.black_point,
                                              unfiltered.white_point,
                                              unfiltered.curve_weight,
                                              s32(p[gbce_p999]),
                                              s32(p[gbce_p_spread]),
                                              s32(p[gbce_p_compact]),
                                              s32(p[gbce_p90]),
                                              s32(p[gbce_p50]),
                                              s32(p[gbce_p10]),
                                              s32(p[gbce_p_black]),
                                              s32(m.r90),
                                              s32(m.r50),
                                              s32(m.r999),
                                              lux,
                                              1};
    add_record(g->makernote, debug_records.gbce_measures, measures.data(), measures.size());
}

// The three rings sit end to end in one array and share a slot number: slot 29 writes entries 29,
// 59 and 89, after which the index wraps to 0 and the count stays at 30.
void gbce_record_history(gbce_state *g, const gbce_frame_values &unfiltered) {
    const uint32_t slot = g->debug_history_index;
    g->debug_history[slot] = unfiltered.black_point;
    g->debug_history[gbce_history_length + slot] = unfiltered.white_point;
    g->debug_history[2 * gbce_history_length + slot] = unfiltered.curve_weight;
    add_record(g->makernote, debug_records.gbce_history, g->debug_history.data(),
               g->debug_history.size());
    // Records the slot just written, not the next one, so it must use the local copy taken before
    // the index advances.
    add_record(g->makernote, debug_records.gbce_history_index, &slot, 1);
    // The maximum keeps the count from dropping back to 1 when the slot wraps to 0.
    g->debug_history_count = std::max(g->debug_history_count, slot + 1);
    g->debug_history_index = (slot + 1) % gbce_history_length;
    add_record(g->makernote, debug_records.gbce_history_count, &g->debug_history_count, 1);
}

// Two weights are written: the chosen curve's own weight as a single value, and the clamped signed
// curve weight as the last of the three indices.
void gbce_write_choice_records(gbce_state *g, const gbce_curve_choice &choice) {
    const int32_t curve = static_cast<int32_t>(choice.curve);
    const std::array<int32_t, 3> indices = {s32(choice.black_index), s32(choice.white_index),
                                            choice.curve_weight};
    add_record(g->makernote, debug_records.gbce_curve_weight, &choice.weight, 1);
    add_record(g->makernote, debug_records.gbce_curve_index, &curve, 1);
    add_record(g->makernote, debug_records.gbce_filtered_indices, indices.data(), indices.size());
}

// With frame_only the choice records stay, because gbce_run_frame rewrites them in the same call.
// The rings in the state are not touched, so the history carries on with the next measured frame.
void gbce_delete_records(gbce_state *g, bool frame_only) {
    const debug_record_ids &r = debug_records;
    for (makernote_record record :
         {r.gbce_measures, r.gbce_history, r.gbce_history_index, r.gbce_history_count})
        delete_record(g->makernote, record);
    if (frame_only) return;
    for (makernote_record record :
         {r.gbce_curve_weight, r.gbce_curve_index, r.gbce_filtered_indices})
        delete_record(g->makernote, record);
}

}  // namespace zo
