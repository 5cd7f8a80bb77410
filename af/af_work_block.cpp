// One block, carved in a fixed order: first the 64-bit sums, then the 32-bit
// arrays, then the region masks.
#include "af/af_work_block.h"

#include <cstdlib>
#include <cstring>

namespace zo {

namespace {

// Lays out all per-region arrays of the focus state in one heap block and points the state's
// records at them. The carving runs twice over the same list: once without a block to total the
// bytes, then over the allocated block to hand out addresses. The results gather in a local
// work_arrays and reach the state only after the allocation has succeeded. Every resize clears the
// contents.
inline constexpr uint32_t region_ring_frames = 15;

// Hands out consecutive 8-byte aligned arrays of a block, or only counts
// their bytes while it has no block.
class carver {
public:
    explicit carver(uint8_t *base) : base_(base) {}
    template <typename T>
    T *take(size_t count) {
        // Rounds the start up to 8 bytes, enough for the int64_t and double arrays: after 25
        // one-byte flags used_ is 25 and the next array starts at 32.
        used_ = (used_ + 7) / 8 * 8;
        T *p = base_ ? reinterpret_cast<T *>(base_ + used_) : nullptr;
        used_ += sizeof(T) * count;
        return p;
    }
    size_t used() const { return used_; }

private:
    uint8_t *base_;
    size_t used_ = 0;
};

// The arrays of a work block before they are handed to the state.
struct work_arrays {
    // Members that carve does not set keep the values this struct was initialised with, and they
    // reach the state wherever a whole record is assigned.
    af_work_block work;
    af_region_statistics rs;
    af_debug_rings rings;  // only the per-region rings
    af_search_counters counters;
    af_peak_state peaks;
    af_scene_descriptors scene;
    af_fv_descriptors fv;
    af_search_snapshots snap;
    af_peak_summary summary;
    uint32_t *layout_mask;
    uint32_t *excluded_mask;
    uint32_t *candidate_mask;
    uint32_t *rising_mask;
    uint8_t *ssim_storage;
};

// Serves both the measuring and the placing run, so the calls must depend on nothing but n and
// words; a difference between the runs would place arrays past the end of the block. A new
// per-region array needs only an entry here in the loop of its element type, and its pointer
// handed to the state in resize_work_block.
void carve(carver &c, work_arrays &a, uint32_t n, uint32_t words) {
    af_work_block &w = a.work;
    // Each list holds the addresses of the pointers, so the loop body fills the members
    // themselves.
    for (int64_t **sum : {&w.fv1_sum, &w.fv2_sum, &w.luma_sum, &w.unsaturated_luma_sum,
                          &w.unsaturated_cells_sum, &w.saturation_sum})
        *sum = c.take<int64_t>(n);
    af_region_statistics &rs = a.rs;
    for (int32_t **array :
         {&rs.fv1, &w.fv2_storage, &rs.fv1_scaled, &rs.fv2_scaled, &rs.luma, &rs.unsaturated_luma,
          &rs.unsaturated_cells, &rs.saturation, &rs.max_saturation, &rs.luma_at_max_saturation,
          &rs.max_luma, &rs.saturation_at_max_luma, &rs.fv1_at_max_luma, &a.counters.stored_fv1,
          &a.counters.stored_fv2, &a.peaks.peak1, &a.peaks.peak2, &a.summary.peaks,
          &a.summary.scratch})
        *array = c.take<int32_t>(n);
    // The contrast search's per-region records.
    af_fv_descriptors &fv = a.fv;
    af_search_snapshots &sn = a.snap;
    af_peak_state &pk = a.peaks;
    af_scene_descriptors &sc = a.scene;
    for (int32_t **array : {&a.counters.stored_luma,
                            &a.counters.max_fv_swing,
                            &pk.peak1_low,
                            &pk.peak1_high,
                            &pk.peak2_low,
                            &pk.peak2_high,
                            &pk.previous_peak1,
                            &pk.previous_peak1_low,
                            &pk.previous_peak1_high,
                            &pk.previous_peak2,
                            &pk.previous_peak2_low,
                            &pk.previous_peak2_high,
                            &pk.peak1_at_reversal,
                            &pk.peak2_at_reversal,
                            &pk.sorted_peaks,
                            &pk.sorted_regions,
                            &sn.search_max1,
                            &sn.search_min1,
                            &sn.pass_max1,
                            &sn.fall_start1,
                            &sn.max_rise1,
                            &sn.max_drop1,
                            &sn.rebound1,
                            &sn.previous_rebound1,
                            &sn.previous_max_drop1,
                            &sn.pass_max2,
                            &sn.search_min2,
                            &sn.max_rise2,
                            &sn.recovery_count,
                            &sn.scratch,
                            &sc.expected_peak,
                            &sc.peak_distance,
                            &fv.rise1,
                            &fv.fall1,
                            &fv.rise2,
                            &fv.fall2,
                            &fv.previous_rise1,
                            &fv.previous_rise2,
                            &fv.previous_fall1,
                            &fv.rel_change1,
                            &fv.rel_change2,
                            &fv.previous_fv1,
                            &fv.previous_fv2,
                            &fv.previous_luma,
                            &fv.luma_change,
                            &fv.trend,
                            &fv.previous_trend,
                            &fv.reversal_marker})
        *array = c.take<int32_t>(n);
    for (double **array : {&pk.parabola_a, &pk.parabola_b, &pk.parabola_c})
        *array = c.take<double>(n);
    sc.class_bits = c.take<uint32_t>(n);
    for (float **array : {&sc.in_focus_ratio, &sc.previous_in_focus_ratio,
                          &sc.in_focus_ratio_change, &sc.step_factor, &sc.step_weight})
        *array = c.take<float>(n);
    for (uint8_t **array : {&sc.focus_class, &sc.previous_focus_class, &sc.in_focus_flag,
                            &sc.near_focus_flag, &sc.blurred_flag, &sc.blurred_since_start,
                            &fv.luma_grid, &fv.previous_luma_grid, &pk.parabola_valid})
        *array = c.take<uint8_t>(n);
    // Each ring holds a full set of regions for every frame, so 25 regions take 15 x 25 = 375
    // values.
    for (int32_t **ring : {&rs.fv1_ring, &rs.fv2_ring, &rs.luma_ring, &rs.position_ring})
        *ring = c.take<int32_t>(size_t{region_ring_frames} * n);
    a.rings.fv1 = c.take<int32_t>(size_t{af_debug_ring_frames} * n);
    a.rings.fv2 = c.take<int32_t>(size_t{af_debug_ring_frames} * n);
    a.scene.region_weight = c.take<float>(n);
    constexpr size_t still_samples =
        size_t{af_still_request_log::capacity} * af_still_request_log::central_capacity;
    // Sized by the still request log's capacities, not by the region count.
    w.still_region_fv1 = c.take<int32_t>(still_samples);
    w.still_region_luma = c.take<int32_t>(still_samples);
    // The region grid is at most n wide and n high, whichever way it is laid out.
    a.ssim_storage = c.take<uint8_t>(ssim_workspace_storage_bytes(int32_t(n), int32_t(n)));
    // Masks take words elements, not n, as they hold a bit per region.
    for (uint32_t **mask : {&a.layout_mask, &a.excluded_mask, &a.candidate_mask, &a.rising_mask,
                            &a.peaks.accepted, &a.peaks.report, &a.peaks.peak1_found,
                            &a.peaks.peak2_found, &a.peaks.edge_start, &a.peaks.disturbed})
        *mask = c.take<uint32_t>(words);
}

}  // namespace

// Measures, reallocates, clears, carves again and then rewires the state. af.work.base must be
// null or a block from an earlier call. After success, pointers taken from the old arrays are
// invalid, even when the region count is unchanged.
result_code resize_work_block(af_state &af, uint16_t regions) {
    // At least one word even for 0 regions, so the size passed to realloc is never 0.
    const uint16_t words = mask_words_for(regions);
    carver measure(nullptr);
    work_arrays sizes{};
    carve(measure, sizes, regions, words);
    const size_t bytes = measure.used();
    // Kept in a local: on failure realloc returns null and leaves the old block allocated, and
    // af.work.base must still point to it.
    void *block = std::realloc(af.work.base, bytes);
    if (!block) return result_out_of_memory;
    // realloc carries old bytes over and leaves any growth uninitialised; under the new layout the
    // old bytes would land in unrelated arrays, so all of it is cleared.
    std::memset(block, 0, bytes);

    work_arrays a{};
    carver place(static_cast<uint8_t *>(block));
    carve(place, a, regions, words);
    a.work.base = block;
    a.work.regions = regions;
    a.work.mask_words = words;
    af.work = a.work;
    // carve fills fv2_storage and not rs.fv2, which would stay null without this line; it must
    // come before the record is copied to the state.
    a.rs.fv2 = a.work.fv2_storage;
    af.region_statistics = a.rs;
    // Only these two pointers are set, because a.rings holds no others; assigning the whole record
    // would overwrite the rest of the state's rings.
    af.debug_rings.fv1 = a.rings.fv1;
    af.debug_rings.fv2 = a.rings.fv2;
    af.search_counters = a.counters;
    // Pointers move to the new block; the scalars of the records stay.
    const af_peak_state peak_scalars = af.peak_state;
    af.peak_state = a.peaks;
    af.peak_state.chosen_region = peak_scalars.chosen_region;
    af.peak_state.previous_chosen_region = peak_scalars.previous_chosen_region;
    af.peak_state.lowest_peak = peak_scalars.lowest_peak;
    af.peak_state.highest_peak = peak_scalars.highest_peak;
    af.snapshots = a.snap;
    // The scale and the SSIM context go into a.fv first, since a.fv then replaces the state's
    // record as a whole.
    a.fv.luma_scale = af.fv_descriptors.luma_scale;
    float noise[256];
    ssim_noise_variance_table(noise);
    // Sized above, so it cannot be refused; a context left without planes
    // would make every comparison report -1.
    (void)ssim_workspace_layout(&a.fv.ssim, a.ssim_storage,
                                ssim_workspace_storage_bytes(int32_t(regions), int32_t(regions)),
                                int32_t(regions), int32_t(regions), noise);
    af.fv_descriptors = a.fv;
    af.scene_descriptors = a.scene;
    // From here single pointers are assigned, so the other members of peak_summary, layout and
    // search keep their values.
    af.peak_summary.peaks = a.summary.peaks;
    af.peak_summary.scratch = a.summary.scratch;
    af.layout.mask = a.layout_mask;
    af.search.excluded_mask = a.excluded_mask;
    af.search.candidate_mask = a.candidate_mask;
    af.search.rising_mask = a.rising_mask;
    af.mask_words = words;
    // The clearing left the weights at 0. This writes through the state's pointer, so it must
    // follow the assignment of scene_descriptors.
    for (uint32_t r = 0; r < regions; ++r) af.scene_descriptors.region_weight[r] = 0.5f;
    return result_ok;
}

}  // namespace zo
