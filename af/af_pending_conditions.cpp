// What holds a new search back while the lens rests: an exposure that still
// settles, a moving scene, regions that fell or stay unstable, a centre that
// has not settled; and whether the idle scene still counts as in focus.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "af/af_numeric.h"
#include "af/af_search.h"

namespace {

// These bits are ORed into pending_conditions, so each needs its own power of two; the first two
// must also fit the uint8_t that is_exposure_converging returns.
constexpr uint32_t exposure_changing = 1;
constexpr uint32_t scene_moving = 2;
constexpr uint32_t strong_drops = 4;
constexpr uint32_t sharpest_not_candidate = 8;
constexpr uint32_t unstable_regions = 0x10;
constexpr uint32_t unreliable_regions = 0x20;
constexpr uint32_t centre_not_candidate = 0x40;
constexpr uint32_t neighbours_not_candidates = 0x80;

// The slot of the five-frame rings `age` frames back.
uint32_t ring5(const af_state &af, int32_t age) {
    return static_cast<uint32_t>(zo::af_ring_slot(af.frame_count, age, 5));
}

// The largest difference between any two of the last five entries of a
// five-frame ring.
uint64_t ring_spread(const af_state &af, const int32_t (&ring)[5]) {
    // The bounds are 64-bit so that hi - lo cannot overflow for int32 entries; as it is never
    // negative, the unsigned cast keeps its value.
    int64_t lo = ring[ring5(af, 0)], hi = lo;
    for (int32_t age = 1; age < 5; ++age) {
        lo = std::min<int64_t>(lo, ring[ring5(af, age)]);
        hi = std::max<int64_t>(hi, ring[ring5(af, age)]);
    }
    return static_cast<uint64_t>(hi - lo);
}

bool candidate(const af_state &af, int32_t r) {
    // An index outside the grid counts as no candidate, and the range test keeps it from reaching
    // the mask.
    return r >= 0 && r < zo::af_search_regions(af) && zo::af_mask_test(af.search.candidate_mask, r);
}

// The centre's four neighbours as candidates: all of them (strict) or at
// least three (lenient).
bool neighbours_hold(const af_state &af, bool strict) {
    const af_region_layout &l = af.layout;
    // A neighbour outside the grid counts as missing, so it alone fails the strict test, while the
    // lenient one still passes with the other three.
    const int32_t count = candidate(af, l.above) + candidate(af, l.left) + candidate(af, l.right) +
                          candidate(af, l.below);
    return count >= (strict ? 4 : 3);
}

// A centre whose focus value has settled joins the candidates as a changed
// region.
void centre_focus_value_test(af_state &af) {
    const int32_t c = af.layout.centre;
    if (c < 0 || c >= zo::af_search_regions(af)) return;
    const double f = af.region_statistics.fv1[c];
    const int64_t rise = af.fv_descriptors.rise1[c];
    const int32_t *row = af.tuning.af_search_start_rows[0];
    // The row entries divide the focus value: with f 3000 and row[4] 40 the rise limit is 3000 /
    // 30 = 100. A rise must stay below both limits, a fall only below change_limit. A focus value
    // of 0 never passes.
    const int64_t rise_limit = zo::saturate_i32(f / (row[4] * 0.75));
    const int64_t change_limit = zo::saturate_i32(f / (row[2] * 0.75));
    if (rise < rise_limit && std::llabs(rise) < change_limit) {
        // The count goes up only with a newly set bit, so that it stays in step with the mask.
        if (!zo::af_mask_test(af.search.candidate_mask, c)) {
            zo::af_mask_set(af.search.candidate_mask, c);
            ++af.search.candidate_count;
        }
        if (af.regions_changed < UINT16_MAX) ++af.regions_changed;
        if (af.search.changed_count < UINT16_MAX) ++af.search.changed_count;
    }
}

uint32_t neighbour_bit(const af_state &af, bool strict) {
    return neighbours_hold(af, strict) ? 0 : neighbours_not_candidates;
}

// The centre and its neighbours: early change frames need them all settled.
uint32_t centre_step(af_state &af) {
    if (candidate(af, af.layout.centre)) return neighbour_bit(af, af.change_frames <= 5);
    // After five change frames an unsettled centre no longer sets its own bit, even when the test
    // below fails; only the lenient neighbour test can still hold the search back.
    if (af.change_frames > 5) {
        centre_focus_value_test(af);
        return neighbour_bit(af, false);
    }
    return centre_not_candidate | neighbour_bit(af, true);
}

}  // namespace

extern "C" uint8_t is_exposure_converging(const af_state *af) {
    if (!af) return 0;
    const float f = af->search.focus_change_factor;
    const int64_t e = af->exposure_ring[ring5(*af, 0)];
    // One per cent of the newest exposure, scaled by the factor: exposure 2000 and factor 1.5 give
    // 30, so a change of 31 returns at once and motion is not looked at.
    const int64_t tol = zo::saturate_i32(0.01 * static_cast<double>(e) * f);
    if (std::llabs(int64_t{af->exposure_change}) > tol) return exposure_changing;
    const int32_t *row = af->tuning.af_search_start_rows[af->frame_use == af_use_video ? 1 : 0];
    // The factor is cut to a whole number here: 1.9 counts as 1, and 0.9 makes the limit 0.
    const int64_t t = int64_t{row[7]} * static_cast<int32_t>(f);
    // The spreads compare as unsigned: a negative limit is never exceeded.
    const uint64_t t_unsigned = static_cast<uint32_t>(t);
    const uint64_t tol_unsigned = static_cast<uint32_t>(tol);
    const int64_t distance = std::llabs(int64_t{af->ae_distance_ring[ring5(*af, 0)]});
    uint8_t r = 0;
    // A wide spread alone is not enough: a ring that has moved far but whose newest distance is 10
    // or less does not count as changing.
    if (ring_spread(*af, af->ae_distance_ring) > t_unsigned && distance > 10) r = exposure_changing;
    // A still request with neither assist nor a user window skips the motion test and the second
    // exposure test.
    if (af->frame_use != af_use_still_request || af->assist_requested || af->window.user_window) {
        const int32_t motion =
            static_cast<int8_t>(af->motion_ring[static_cast<uint32_t>(af->frame_count) % 2]);
        // With a factor of 1.5 the limit is 21, so a motion of 22 sets the bit.
        if (static_cast<float>(motion) > 14.0f * f) r |= scene_moving;
        if (distance > t && ring_spread(*af, af->exposure_ring) > tol_unsigned)
            r |= exposure_changing;
    }
    return r;
}

extern "C" void calculate_search_pending_conditions(af_state *af, int32_t p) {
    if (!af) return;
    // Bits are only added in this function, never cleared, so those set before the call remain.
    af->pending_conditions |= is_exposure_converging(af);
    if (af->frame_use == af_use_still_request) {
        af->pending_conditions |= neighbour_bit(*af, false);
        return;
    }
    const int32_t n = zo::af_search_regions(*af);
    const af_window &w = af->window;
    const af_search_counters &c = af->search_counters;
    uint32_t bits = 0;
    bool centre_done = false;
    if (n > 8) {
        // Drops are judged only while at most four fifths of the regions have changed: of 15
        // regions, 12 still pass and 13 do not.
        if (5 * int64_t{af->regions_changed} <= 4 * int64_t{n}) {
            const int32_t strong = c.down_counts[5];
            // Once half_count is reached, only the quarter_count bar applies; failing it does not
            // fall back to the fifth_count bar.
            if (strong >= w.half_count) {
                if (c.strong_drop_count >= w.quarter_count) bits |= strong_drops;
            } else if (strong >= w.third_count) {
                if (c.strong_drop_count >= w.fifth_count) bits |= strong_drops;
            }
        }
        const int32_t r8 = zo::af_range_position(*af, 8) - zo::af_range_position(*af, 1);
        // The mark lies 42 % of the way from position 1 to position 8: for 100 and 660 it is 100 +
        // 235 = 335.
        const int32_t mark =
            zo::af_range_position(*af, 1) + static_cast<int32_t>(0.42f * static_cast<float>(r8));
        if (c.max_fv_region >= 0 && c.max_fv_region < n && !candidate(*af, c.max_fv_region) &&
            p > mark)
            bits |= sharpest_not_candidate;
        if (c.unstable_count > w.fifth_count) {
            // From the tenth change frame unstable regions stop holding the search back by
            // themselves, and the centre test with the lenient neighbour test decides instead.
            if (af->change_frames < 10) {
                bits |= unstable_regions;
            } else {
                centre_done = true;
                if (!candidate(*af, af->layout.centre)) centre_focus_value_test(*af);
                bits |= neighbour_bit(*af, false);
            }
        }
    }
    // This comes after the tests above because it may add the centre to the candidate mask and
    // raise regions_changed, both of which they read.
    if (!centre_done) bits |= centre_step(*af);
    af->pending_conditions |= bits;
    if (af->frame_use != af_use_video) return;
    const uint32_t unreliable = af->unreliable_count;
    // Above two_thirds_count the bit is set in any light; from half_count on it also needs a lux
    // below 80 and a lens short of position 5.
    if (unreliable > w.two_thirds_count ||
        (unreliable >= w.half_count && zo::af_lux(*af) < 80 && p < zo::af_range_position(*af, 5)))
        af->pending_conditions |= unreliable_regions;
}

extern "C" uint8_t scene_is_in_focus_idle(const af_state *af, uint32_t frame_use) {
    if (!af || frame_use == af_use_still_request) return 0;
    const af_search_counters &c = af->search_counters;
    const int32_t n = zo::af_search_regions(*af);
    // Without a stored focus value for each region there is nothing to compare with, so the answer
    // is no.
    if (!c.stored_fv1) return 0;
    for (int32_t r = 0; r < n; ++r)
        if (c.stored_fv1[r] == 0) return 0;
    const af_window &w = af->window;
    const int32_t *up = c.up_counts, *down = c.down_counts;
    // The bars apply together. If down[3] and up[3] add up to all regions the scene fails, however
    // few fell. The luma count is doubled: with a quarter_count of 10, a count of 4 passes and 5
    // fails.
    return down[3] <= w.half_count && down[3] + up[3] != n && down[4] <= w.third_count &&
           down[4] + up[4] < w.two_thirds_count && down[5] + up[5] < w.quarter_count &&
           2 * c.luma_counts[3] < w.quarter_count;
}
