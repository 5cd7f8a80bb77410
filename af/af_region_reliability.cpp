// A region whose cells are saturated in colour or clipped in brightness
// gives focus values that do not follow the lens: it is marked unreliable,
// and outside a still request it may leave the search's candidates.
#include "af/af_search.h"

namespace {

// Judges one region at a time from its saturation and luminance, then counts it if it is still a
// candidate. af_region_reliability marks the region in layout.mask and asks decide for a verdict:
// either a settled answer or the name of a test it then resolves from light level and focus value.
// The candidate counts are only added to there, so they must be zero before a pass over the
// regions; af_drop_candidate keeps them in step when a region leaves later.
enum class verdict { keep, remove, lux_test, fv_test, dark_test };

// The candidate decision for an unreliable region of saturation mean s and
// maximum v.
verdict decide(int32_t v, int32_t s, bool video) {
    if (s >= 33) return verdict::remove;
    if (v >= 171) {
        if ((v >= 231 && s >= 26) || (v <= 230 && s >= 29)) return verdict::remove;
        if (s <= 23) return verdict::dark_test;
        // Left here are s of 24 to 28 for v up to 230, and 24 or 25 above that: v = 200 with s =
        // 26 removes a video region, while other uses go on to the focus value.
        return video ? verdict::remove : verdict::fv_test;
    }
    if (v <= 38) return verdict::keep;
    if (v <= 128) return s <= 10 ? verdict::lux_test : verdict::keep;
    // 129 .. 170
    if (s >= 24) {
        if (video) return verdict::remove;
        return v <= 153 ? verdict::keep : verdict::fv_test;
    }
    if (v <= 153) return s <= 10 ? verdict::lux_test : verdict::keep;
    return verdict::dark_test;
}

}  // namespace

namespace zo {

void af_region_reliability(af_state &af, int32_t r) {
    const af_region_statistics &rs = af.region_statistics;
    const int32_t v = rs.max_saturation[r];
    if (v != 0 && !af.assist_requested) {
        const int32_t s = rs.saturation[r];
        const int32_t w = rs.luma_at_max_saturation[r];
        const int32_t x = rs.saturation_at_max_luma[r];
        const int32_t m = rs.max_luma[r];
        const int32_t u = rs.unsaturated_luma[r];
        const int32_t lux = af_lux(af);
        const bool saturated = (v > 25 && (v > 76 || s > 5 || lux <= 24)) || (v <= 25 && s > 10);
        // The first product needs x of at least 52. Without luminance both x and w are zero, so no
        // region is marked.
        const bool unreliable = saturated && ((10 * int64_t{x} > 512 && m > std::max(w, 32)) ||
                                              w > 128 || (w > 64 && lux <= 24));
        if (unreliable) {
            // The bit keeps a region from being counted twice; nothing in this function clears it.
            if (!af_mask_test(af.layout.mask, r)) {
                af_mask_set(af.layout.mask, r);
                ++af.unreliable_count;
            }
            const int32_t status = af.results.status;
            const bool may_remove =
                (status == af_status_search_started || status == af_status_searching) &&
                af.frame_use != af_use_still_request && !af.window.face_window &&
                af.focus_range_mode != 1;
            if (may_remove && af_mask_test(af.search.candidate_mask, r)) {
                const bool video = af.frame_use == af_use_video;
                const bool lux_test = lux <= 25;
                const bool bright_enough = u >= (m >> 2);
                // A low focus value is enough to remove. Otherwise the unsaturated cells can save
                // the region: with m = 200, u of 50 or more keeps it whatever the lux.
                const bool fv_test = rs.fv1[r] < af.tuning.fv_thresholds[4] ? true
                                     : bright_enough                        ? false
                                                                            : lux_test;
                bool remove = false;
                switch (decide(v, s, video)) {
                    case verdict::keep:
                        break;
                    case verdict::remove:
                        remove = true;
                        break;
                    case verdict::lux_test:
                        remove = lux_test;
                        break;
                    case verdict::fv_test:
                        remove = fv_test;
                        break;
                    case verdict::dark_test:
                        remove = s >= 18         ? fv_test
                                 : bright_enough ? (s <= 10 && lux_test)
                                                 : lux_test;
                        break;
                }
                // Clearing the bit is enough, because this region has not been counted yet in this
                // pass.
                if (remove) af_mask_clear(af.search.candidate_mask, r);
            }
        }
    }
    if (af_mask_test(af.search.candidate_mask, r)) {
        ++af.search.candidate_count;
        if (!af_mask_test(af.layout.mask, r)) ++af.search.reliable_candidate_count;
    }
}

void af_drop_candidate(af_state &af, int32_t r) {
    af_search_state &s = af.search;
    // A second drop of the same region must not lower the counts again.
    if (!af_mask_test(s.candidate_mask, r)) return;
    af_mask_clear(s.candidate_mask, r);
    if (s.candidate_count > 0) --s.candidate_count;
    if (!af_mask_test(af.layout.mask, r) && s.reliable_candidate_count > 0)
        --s.reliable_candidate_count;
}

}  // namespace zo
