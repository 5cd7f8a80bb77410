// One slot per frame with new statistics, by the frame counter.
#include "af/af_debug_rings.h"

#include <algorithm>
#include <cstring>

#include "af/af_records.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

// True when a finished search has left the lens at rest where the caller reports it, which leaves
// nothing new to record. Idle status does not count as settled, so idle frames are still written.
bool settled(const af_state &af, int32_t caller_lens_position) {
    const af_results &r = af.results;
    const bool searching = r.status == af_status_search_started || r.status == af_status_searching;
    return !searching && !af.search.concluded && r.final_position_reached == 1 &&
           r.status != af_status_idle && r.lens_action == 0 &&
           r.next_lens_position == caller_lens_position;
}

int32_t first_word(const uint32_t *mask) {
    return mask ? static_cast<int32_t>(mask[0]) : 0;
}

// Clearing the whole slot first keeps sums of an earlier lap from showing through: with 15 regions
// and a count of 9, the last 6 read 0. Null sums leave the slot all zero.
void copy_sums(int32_t *slot, const int32_t *sums, uint32_t regions, uint32_t count) {
    std::memset(slot, 0, sizeof(int32_t) * regions);
    if (sums) std::memcpy(slot, sums, sizeof(int32_t) * std::min(count, regions));
}

}  // namespace

void record_debug_rings(af_state &af, int32_t caller_lens_position, float lux) {
    if (settled(af, caller_lens_position)) return;
    const int32_t frames = std::max(af.frame_count, 1);
    // A count of 0 or 1 gives slot 0. A call with an unchanged count overwrites its slot, and
    // skipped frames leave older entries standing, so frame_counts tells which frame a slot holds.
    const uint32_t k = static_cast<uint32_t>(frames - 1) % af_debug_ring_frames;
    af_debug_rings &r = af.debug_rings;
    r.lens_positions[k] = caller_lens_position;
    r.next_positions[k] = af.results.next_lens_position;
    r.excluded_masks[k] = first_word(af.search.excluded_mask);
    r.peak_masks[k] = first_word(af.peak_state.accepted);
    r.layout_masks[k] = first_word(af.layout.mask);
    r.reliable_candidate_counts[k] = af.search.reliable_candidate_count;
    r.statuses[k] = af.results.status;
    r.lux[k] = saturating_trunc<int32_t>(lux);
    r.pending_conditions[k] = static_cast<int32_t>(af.pending_conditions);
    r.frame_counts[k] = frames;

    const af_region_statistics &rs = af.region_statistics;
    const uint32_t regions = af.work.regions;
    const uint32_t count = af.window.region_count;
    const bool has_fv2 = rs.present && rs.fv2;
    // The sums lie in one flat array, regions values per slot: slot 3 with 15 regions starts at
    // 45.
    copy_sums(r.fv1 + size_t{k} * regions, rs.present ? rs.fv1 : nullptr, regions, count);
    copy_sums(r.fv2 + size_t{k} * regions, has_fv2 ? rs.fv2 : nullptr, regions, count);
    write_debug_records(af, has_fv2);
}

}  // namespace zo
