// How far the search moves the lens each frame, and when a step leaves the
// range.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "af/af_lens_model.h"
#include "af/af_numeric.h"
#include "af/af_search.h"

namespace {

// Direction 1 lowers the position and -1 raises it, hence the subtraction. The product is formed
// in 64 bits, so a large step saturates instead of wrapping.
int32_t step_to(int32_t p, int64_t step, int32_t d) {
    return zo::saturate_i32(int64_t{p} - step * d);
}

// Rounds halves away from zero.
int32_t round_half_away(double v) {
    return zo::saturate_i32(std::round(v));
}

}  // namespace

// Averages the regions' step factors into a multiple of the coarse step, then bounds it by the
// travel range. The result is not clamped to the lens range; a null state returns p unchanged.
extern "C" int32_t af_next_step_position(af_state *af, int32_t p) {
    if (!af) return p;
    const af_search_state &s = af->search;
    const int32_t step = std::max(s.coarse_step, 1);
    const int32_t d = s.direction;
    if (!af->region_statistics.has_filter2) return step_to(p, static_cast<int64_t>(1.35 * step), d);
    const float range =
        static_cast<float>(zo::af_range_position(*af, 9) - zo::af_range_position(*af, 1));
    const bool video = af->frame_use == af_use_video;
    // Nearer positions take shorter steps towards near, longer ones back.
    const float t = range != 0.0f
                        ? static_cast<float>(int64_t{p} - zo::af_range_position(*af, 1)) / range
                        : 0.0f;
    // w falls from 1.0 to 0.4 across the range while u rises from 0.4 to 1.0; halfway both are
    // 0.7.
    const float w = t < 0.0f ? 1.0f : t > 1.0f ? 0.4f : 1.0f - 0.6f * t;
    const float u = t < 0.0f ? 0.4f : t > 1.0f ? 1.0f : 1.4f - w;
    const float base = video ? (d == -1 ? 0.55f : 0.75f) : 1.0f;
    float limit = (video ? 0.14f : 0.32f) * range;
    // With a reversal pending, the step may not exceed the last move. If the lens did not move,
    // the limit is 0 and the final floor still yields a step of 1.
    if (s.reversal_pending)
        limit = std::min(limit, static_cast<float>(std::llabs(int64_t{s.previous_position} - p)));
    af_scene_descriptors &sc = af->scene_descriptors;
    const float ch = sc.next_focus_change;
    float q = std::min(ch, sc.in_focus_confidence * ch + base);
    float g = 2.0f;
    // A tiny or negative q keeps g at 2 and never reaches the division. Otherwise a base of 1.0
    // and a q of 0.8 give 1.25.
    if (q < 0.0001f)
        q = 0.0001f;
    else
        g = std::clamp(base / q, 0.5f, 2.0f);
    // The regions' expected peaks, weighted by the trust in each, set the step.
    const int32_t n = zo::af_search_regions(*af);
    const float s_f = static_cast<float>(step);
    // Starting the sum at 1 with no weight lifts the mean slightly: a total weight of 4 adds 0.25.
    float sum = 1.0f, weights = 0.0f;
    for (int32_t r = 0; r < n; ++r) {
        float factor;
        if (sc.focus_class[r] == 0 && !s.reversal_pending) {
            const float b =
                video ? std::min(2.0f, 0.2f / std::max(std::fabs(sc.in_focus_ratio[r]), 0.001f))
                      : 1.0f;
            factor = b * g * (d == -1 ? w : u);
        } else {
            const int32_t ref =
                af->fv_descriptors.rise1[r] < 1 ? af->peak_state.peak1[r] : sc.expected_peak[r];
            // e is the distance still ahead in the direction of travel, negative once the peak is
            // passed. Raising the position, the factor has a floor; lowering it, a passed peak
            // pulls the mean down.
            const float e = d == -1 ? static_cast<float>(int64_t{ref} - p)
                                    : static_cast<float>((int64_t{p} - ref) * d);
            const float raise = video ? 0.65f : 1.0f;
            // The factor is flat between two and three steps, then stays one step short of the
            // peak, so the pieces join without a jump. With a step of 10, e = 25 gives 2 and e =
            // 40 gives 3.
            if (e < 2.0f * s_f)
                factor = d == -1 ? std::max(e / s_f, raise) : e / s_f;
            else if (e < 3.0f * s_f)
                factor = 2.0f;
            else
                factor = d == -1 ? std::max(e / s_f - 1.0f, raise) : e / s_f - 1.0f;
        }
        // On the way down, regions with more distant peaks count less: a least distance of 20
        // against 80 weighs 0.25.
        float c = 1.0f;
        if (d == 1 && sc.peak_distance[r] > 0)
            c = std::min(1.0f, static_cast<float>(sc.min_peak_distance) /
                                   static_cast<float>(sc.peak_distance[r]));
        sc.step_factor[r] = factor;
        sc.step_weight[r] = c;
        const float weight = c * sc.region_weight[r];
        sum += factor * weight;
        weights += weight;
    }
    float m = weights > 0.0f ? sum / weights : 1.0f;
    float length;
    if (m >= 1.0f) {
        if (video && d == 1 && p < zo::af_range_position(*af, 6)) m *= u;
        length = (video ? std::max(m, 0.65f) : m) * s_f;
    } else if (video && q > 0.5f) {
        // k fades from 1 to 0 as q goes from 0.5 to 1, blending a full step into the short one.
        // With q = 0.75 and m = 0.6 the length is 0.8 steps.
        const float k = std::max(0.0f, 1.0f - 2.0f * (q - 0.5f));
        length = ((1.0f - m) * k + m) * s_f;
    } else {
        length = s_f;
    }
    length = std::max(length, 0.024f * static_cast<float>(zo::af_range_position(*af, 9) -
                                                          zo::af_range_position(*af, 0)));
    // The order matters: the limit overrides the minimum length above, and 1 overrides both, so
    // truncation cannot give a zero step.
    length = std::max(std::min(length, limit), 1.0f);
    return step_to(p, static_cast<int64_t>(length), d);
}

// Sets the fine step's size and count, and may turn the direction. Once the search has concluded,
// 1 means the last move led away from the target and -1 covers the rest, including a lens at rest;
// before that the result is 1.
extern "C" int8_t af_video_fine_step(af_state *af, int32_t p) {
    if (!af) return -1;
    af_search_state &s = af->search;
    const af_peak_state &pk = af->peak_state;
    s.fine_step = zo::af_fine_step_of(s.coarse_step);
    const int32_t unit = s.fine_step;
    // Covers k units in at most six steps by enlarging the step: 9 units of 4 become six steps of
    // 6. Zero clears both count and size.
    auto take_count = [&](int64_t k) {
        if (k <= 0) {
            s.fine_step_count = 0;
            s.fine_step = 0;
        } else if (k <= 6) {
            s.fine_step_count = static_cast<uint8_t>(k);
        } else {
            s.fine_step_count = 6;
            s.fine_step = round_half_away(static_cast<double>(k) * unit / 6.0);
        }
    };
    const int32_t lux = zo::af_lux(*af);
    const int32_t c = pk.chosen_region;
    // Without a valid chosen region there is no peak to index, so position, direction and light
    // decide.
    if (c < 0 || c >= zo::af_search_regions(*af)) {
        if (s.direction == 1) {
            if (p < zo::af_range_position(*af, 1)) {
                s.fine_step_count = 1;
            } else if (pk.near_limit > 0) {
                if (p <= pk.near_limit) {
                    s.direction = -1;
                    take_count(0);
                } else {
                    // The count is taken from the distance to the limit before the direction
                    // turns.
                    take_count(
                        round_half_away(static_cast<double>(int64_t{p} - pk.near_limit) / unit));
                    s.direction = -s.direction;
                }
            } else {
                s.direction = -1;
                s.fine_step_count = lux < 121 && p >= zo::af_range_position(*af, 5) ? 6 : 1;
            }
        } else {
            s.fine_step_count = lux < 121 && p >= zo::af_range_position(*af, 5) ? 6 : 3;
        }
        return 1;
    }
    if (!s.concluded) {
        if (s.direction == -1) {
            // One step suffices here while fewer than half the candidates are falling.
            if (p < zo::af_range_position(*af, 3) &&
                s.candidate_count > 2 * af->fv_descriptors.falling_counts[2])
                s.fine_step_count = 1;
            else
                take_count(round_half_away(std::llabs(int64_t{p} - pk.peak1[c]) / double(unit)));
        } else {
            take_count(0);
        }
        return 1;
    }
    const int32_t target = s.use_filter2_peak ? pk.peak2[c] : pk.peak1[c];
    take_count(round_half_away(std::llabs(int64_t{p} - target) / double(unit)));
    return (int64_t{p} - s.previous_position) * (int64_t{p} - target) > 0 ? 1 : -1;
}

// Returns 1 at the upper end, -1 at the lower end and 0 between; the upper end is tested first. A
// negative position or null state also gives 0.
extern "C" int32_t do_out_of_range_check(af_state *af, int32_t p) {
    if (!af || p < 0) return 0;
    const int64_t two_steps = 2 * int64_t{af->search.coarse_step};
    const int32_t falling = af->fv_descriptors.falling_counts[2];
    // Past position 9 the search may continue if at least half_count regions are falling, but not
    // within two coarse steps of the end: with a step of 10 and a span of 500, 480 already counts.
    const bool near_end = (p >= zo::af_range_position(*af, 9) && falling < af->window.half_count) ||
                          p + two_steps >= zo::lens_span(af->lens);
    if (near_end) return 1;
    // This mode ends the downward travel at position 5, replacing the lower tests below.
    if (af->focus_range_mode == 1) return p <= zo::af_range_position(*af, 5) ? -1 : 0;
    if (p < zo::af_range_position(*af, 0) && falling < af->window.third_count) return -1;
    return p <= two_steps ? -1 : 0;
}
