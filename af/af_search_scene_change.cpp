// Whether the scene changed while the lens moved: the focus values at the
// lens position now are compared with those the sweep saw when it passed
// that position before.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "af/af_numeric.h"
#include "af/af_search.h"
#include "analysis/lux_scaling.h"

namespace {

constexpr int32_t oldest_age = zo::af_ring_frames - 1;

int32_t ring_value(const af_state &af, const int32_t *ring, int32_t slot, int32_t r) {
    return ring[slot * af.work.regions + r];
}

// The exposure ring holds five frames; before it is full the missing ages
// read its first slot.
int32_t exposure_back(const af_state &af, int32_t age) {
    return af.exposure_ring[zo::af_ring_slot(af.frame_count, age, 5)];
}

bool strictly_between(int64_t t, int64_t a, int64_t b) {
    return (a < t && t < b) || (b < t && t < a);
}

// The focus value the region's parabola gives at lens position x; a value
// past the 32-bit range (or none at all) saturates.
int32_t parabola_value(const af_peak_state &pk, int32_t r, int32_t x) {
    const double p = static_cast<double>(x);
    return zo::saturate_i32(pk.parabola_a[r] * p * p + pk.parabola_b[r] * p + pk.parabola_c[r]);
}

}  // namespace

extern "C" uint8_t find_closest_lens_position_index(const af_state *af, int32_t target,
                                                    uint8_t depth, uint8_t *age1, uint8_t *age2,
                                                    float *weight, int32_t r,
                                                    int32_t max_distance) {
    uint8_t a1 = 0, a2 = 0;
    float w = 0.0f;
    uint8_t found = 0;
    if (af && r >= 0 && r < zo::af_search_regions(*af)) {
        const int32_t *ring = af->region_statistics.position_ring;
        const int64_t t = target;
        auto position = [&](int32_t a) -> int64_t {
            return ring_value(*af, ring, zo::af_ring_slot(af->frame_count, a), r);
        };
        auto distance = [&](int32_t a) { return std::llabs(t - position(a)); };
        if (depth > oldest_age) {
            a1 = a2 = static_cast<uint8_t>(depth - 1);
            found = std::llabs(t - ring_value(*af, ring, 0, r)) < max_distance;
        } else {
            // Back in time from the depth, to where the lens came closest to
            // the target and began to move away from it.
            int32_t stop = -1;
            for (int32_t a = depth + 1; a <= oldest_age && stop < 0; ++a) {
                const int64_t d = distance(a), before = distance(a - 1);
                if ((d >= before || d == 0) && before != 0 && position(a - 1) != position(a))
                    stop = a;
            }
            if (stop < 0) {
                a1 = a2 = oldest_age;
                found = distance(oldest_age) < max_distance;
            } else {
                const int32_t a = stop;
                found = 1;
                if (distance(a) == 0) {
                    a1 = a2 = static_cast<uint8_t>(a);
                } else if (strictly_between(t, position(a - 1), position(a))) {
                    const int64_t span = std::llabs(position(a) - position(a - 1));
                    a1 = static_cast<uint8_t>(a - 1);
                    a2 = static_cast<uint8_t>(a);
                    w = static_cast<float>(span - distance(a)) / static_cast<float>(span);
                } else if (a > 1 && strictly_between(t, position(a - 2), position(a - 1))) {
                    const int64_t span = std::llabs(position(a - 1) - position(a - 2));
                    a1 = static_cast<uint8_t>(a - 1);
                    a2 = static_cast<uint8_t>(a - 2);
                    w = static_cast<float>(distance(a - 1)) / static_cast<float>(span);
                } else {
                    a1 = a2 = static_cast<uint8_t>(a - 1);
                }
            }
        }
    }
    if (age1) *age1 = a1;
    if (age2) *age2 = a2;
    if (weight) *weight = w;
    return found;
}

extern "C" uint8_t af_scene_changed_during_search(af_state *af) {
    if (!af) return 0;
    const int32_t n = zo::af_search_regions(*af);
    if (n <= 0) return 0;
    af_search_state &s = af->search;
    if (s.scene_change_depth < 255) ++s.scene_change_depth;
    const int32_t p = af->lens_position;
    const int32_t f = af->frame_count;
    // Every region's slot of the position ring holds the same position.
    const int32_t c = af->peak_state.chosen_region;
    const int32_t region = c >= 0 && c < n ? c : 0;
    uint8_t age1 = 0, age2 = 0;
    float w = 0.0f;
    const uint8_t found = find_closest_lens_position_index(af, p, s.scene_change_depth, &age1,
                                                           &age2, &w, region, s.coarse_step);
    const int32_t s1 = zo::af_ring_slot(f, age1);
    const int32_t s2 = zo::af_ring_slot(f, age2);
    const int64_t e0 = exposure_back(*af, 0);
    // Without an earlier sample at this position only motion and exposure
    // can tell.
    if (!found || s.coarse_step <= s.fine_step) {
        if (af->motion_ring[static_cast<uint32_t>(f) % 2] >= 76) return 1;
        return std::llabs(int64_t{af->exposure_change}) >
               static_cast<int64_t>(0.08f * static_cast<float>(e0));
    }
    const af_region_statistics &rs = af->region_statistics;
    const int64_t moved = std::llabs(int64_t{ring_value(*af, rs.position_ring, s1, 0)} -
                                     ring_value(*af, rs.position_ring, s2, 0));
    const float a = std::min(2.0f, 1.0f + static_cast<float>(moved) * w /
                                              static_cast<float>(std::max(s.coarse_step, 1)));
    const int32_t latest_slot = std::max(s1, s2);
    const float l =
        latest_slot > 0 ? std::max(1.0f, std::log(static_cast<float>(latest_slot))) : 1.0f;
    const int64_t ek = exposure_back(*af, std::min({4, s1, s2}));
    const float e =
        e0 > 0 ? static_cast<float>(std::llabs(e0 - ek)) / static_cast<float>(e0) : 0.0f;
    // A face window widens the tolerances as far as its multiplier goes.
    float t1 = 0.18f, t2 = 0.15f, t3 = 0.25f * l;
    const int32_t in_use = af->scene_change_multiplier_in_use;
    const int32_t tuned = af->tuning.scene_change_multiplier;
    if (af->window.face_window && in_use >= 2048) {
        t1 = 0.72f;
        t2 = 0.6f;
        t3 = l;
    } else if (af->window.face_window && in_use > tuned) {
        const float g =
            1.0f + 3.0f * static_cast<float>(in_use - tuned) / static_cast<float>(2048 - tuned);
        t1 *= g;
        t2 *= g;
        t3 *= g;
    }
    const int32_t now = zo::af_ring_slot(f, 0);
    const int32_t before = zo::af_ring_slot(f, 1);
    const int64_t x1 = ring_value(*af, rs.position_ring, s1, 0);
    const int64_t x2 = ring_value(*af, rs.position_ring, s2, 0);
    const af_peak_state &pk = af->peak_state;
    const bool ended_on_peak = s.stopped && s.concluded;
    int32_t changed = 0;
    for (int32_t r = 0; r < n; ++r) {
        const int64_t y1 = ring_value(*af, rs.fv1_ring, s1, r);
        const int64_t y2 = ring_value(*af, rs.fv1_ring, s2, r);
        const int64_t yc = ring_value(*af, rs.fv1_ring, now, r);
        // Across the region's peak a straight line between the two samples
        // would expect too little: the fitted parabola follows the top.
        const bool fitted = pk.parabola_valid[r] && strictly_between(pk.peak1[r], x1, x2);
        const int64_t expected = fitted ? parabola_value(pk, r, p)
                                        : zo::saturate_i32(static_cast<double>(y2 - y1) * w + y1);
        const bool outside = yc < std::min(y1, y2) || yc > std::max(y1, y2);
        const int64_t fell_by = expected - yc;
        // A search that ended on its peak stands on it. Without a fitted top,
        // a value above the samples the sweep took elsewhere is that peak, as
        // high as the scene's texture makes it: a still scene reads so. A
        // straight line from the samples bounds nothing there; only a fall
        // below them tells of a change, or a rise where the sweep stood.
        const bool over_unfitted_top =
            ended_on_peak && !fitted && yc > std::max(y1, y2) && x1 != p && x2 != p;
        const bool focus_moved =
            outside && (fell_by > zo::saturate_i32(static_cast<double>(expected) * (a * t3 + e)) ||
                        (!over_unfitted_top &&
                         fell_by < zo::saturate_i32(static_cast<double>(-yc) * (l * t1 * a + e))));
        if (focus_moved) {
            ++changed;
            continue;
        }
        const int32_t lc = ring_value(*af, rs.luma_ring, now, r);
        const int32_t lp = ring_value(*af, rs.luma_ring, before, r);
        const double tolerance = static_cast<double>(calculate_luminance_scaling_coeff(lc)) * t2 *
                                 static_cast<double>(std::max(lc, lp));
        if (std::llabs(int64_t{lc} - lp) > zo::saturate_i32(tolerance)) ++changed;
    }
    return changed > af->window.third_count;
}
