// The ratio of the two filters' sums tells in one frame how sharp a region
// is; with its change and the relative changes of both filters it places the
// lens in front of, at or behind the region's peak, and from that the
// position where the peak is expected.
#include <algorithm>
#include <cmath>

#include "af/af_module.h"
#include "af/af_numeric.h"
#include "af/af_search.h"

namespace {

// Positions one depth-of-field correction visits at most: the lens range of
// any actuator the library drives is far below this.
constexpr int32_t dof_steps_limit = 4096;

// A line from `at0` at x <= 0 to `at1` at x >= 1.
float ramp(float x, float at0, float at1) {
    if (x < 0.0f) return at0;
    if (x > 1.0f) return at1;
    return at0 + (at1 - at0) * x;
}

float level(int32_t f, int32_t lo, int32_t hi) {
    return hi == lo ? (f > lo ? 2.0f : -1.0f)
                    : (static_cast<float>(f) - static_cast<float>(lo)) /
                          (static_cast<float>(hi) - static_cast<float>(lo));
}

// The per-region quantities the class tests and the expected peak share.
struct region_view {
    int32_t r1, r2;  // relative changes of the two filters
    float v;         // in-focus ratio
    float change;    // its change since the last frame
    bool blurred;
    uint8_t previous;  // the previous frame's class
    float t_front, x, q, g;
    int64_t moved;
    int32_t unit;
    bool reversal_pending;
    bool in_focus, near_focus;
};

bool in_focus_front(const region_view &c) {
    return !c.blurred && c.r1 > 0 && c.r2 > c.t_front && c.change < 0.0f;
}

bool in_focus_back(const region_view &c) {
    return !c.blurred && c.r1 < std::min(zo::saturate_i32(-20.0 * c.x), -20) &&
           c.r2 < std::min(zo::saturate_i32(-32.0 * c.x), -28);
}

bool back_focus(const region_view &c, float l) {
    if (!(c.change < 0.0f)) return false;
    if (c.blurred && c.previous <= 1) return false;
    const int32_t tau = std::clamp(zo::saturate_i32(-36.0 * c.x), -48, -36);
    if (c.r1 >= tau) return c.r1 <= 15 && c.previous == 5;
    if (c.previous == 5) return true;
    if ((static_cast<double>(c.q) + 1.0) * static_cast<double>(c.moved) > c.unit) return true;
    return c.r1 < std::max(zo::saturate_i32(-68.0 * std::fabs(c.v) / l), -96);
}

bool front_focus(const region_view &c) {
    return c.r1 > std::clamp(zo::saturate_i32(24.0 * c.x), 36, 68) &&
           (c.r2 > c.t_front || c.previous <= 2);
}

// Without a clear test the previous class carries over a turn, and a steep
// fall of both filters places the lens behind the peak.
uint8_t fallback_class(const region_view &c) {
    const auto previous_rule = [&]() -> uint8_t {
        if (!c.reversal_pending || c.blurred) return 0;
        if (c.previous == 3 && c.r1 < 0) return c.change > 0.0f ? 4 : 3;
        if ((c.previous == 4 || c.previous == 5) && c.r1 > 0) return c.change >= 0.0f ? 2 : 3;
        return 0;
    };
    const int64_t reach =
        zo::saturate_i32(static_cast<double>((c.q + 1.0f) * static_cast<float>(c.moved)));
    const auto far_test = [&]() -> uint8_t {
        if (c.r1 < 0 && c.r2 < std::min(zo::saturate_i32(-16.0 * c.g / std::fabs(c.v)), -12))
            return reach < static_cast<int64_t>(1.6f * static_cast<float>(c.unit)) ? 4 : 5;
        return c.reversal_pending ? previous_rule() : 0;
    };
    if (!c.in_focus) return c.near_focus ? (c.blurred ? 0 : far_test()) : previous_rule();
    if (c.blurred) return 0;
    if (reach < c.unit) return 4;
    if (c.near_focus) return far_test();
    return c.reversal_pending ? previous_rule() : 0;
}

}  // namespace

namespace {

// How far the region's peak lies from the lens and how far that estimate is
// trusted. In front of the peak the filters' relative changes say how
// steeply it is approached; in focus the distance is what the lens moves in
// a frame, scaled by how much of the change the ratio explains.
struct expected_shift {
    int64_t distance;
    float weight;
};

expected_shift class_distance(uint8_t cls, float a, float m, float share, float own_share,
                              int32_t unit, int64_t moved, float q, float v, int32_t r1,
                              float level5) {
    const float c68 = std::fabs(static_cast<float>(r1)) / 68.0f;
    if (cls == 1 || cls == 2 || cls == 5) {
        const float scaled = a * share;
        if (scaled <= 1.0f) m = share <= scaled ? scaled * m : m * share;
        const int64_t k =
            zo::saturate_i32(static_cast<double>((m + own_share) * static_cast<float>(unit)));
        const float omega5 = ramp(level5, 0.8f, 0.25f);
        const float rho = std::fabs(v) / omega5;
        const float w = rho <= 0.25f ? 0.25f * c68 : rho < 1.0f ? rho * c68 : c68;
        return {k, std::min(1.0f, w)};
    }
    const int64_t by_unit =
        zo::saturate_i32(static_cast<double>(m * share * static_cast<float>(unit)));
    // Held to 32 bits: a region whose second filter reads almost nothing has a
    // huge ratio.
    const int64_t by_move = zo::saturate_i32(static_cast<double>(static_cast<float>(moved) * q));
    const int64_t k = std::min(by_unit, by_move);
    if (cls == 0) return {k, 0.5f};
    float w = ramp(level5, 0.25f, 1.0f);
    if (v < 0.0f)
        w *= 0.2f;
    else if (4.0f * v <= 1.0f)
        w *= 3.2f * v + 0.2f;
    return {k, w};
}

// The expected peak with the depth of field's asymmetry taken out, and never
// beyond the near end of travel.
int64_t place_expected_peak(const lens_model &lens, const focus_range &ra, int32_t e, int32_t p,
                            int32_t previous, int32_t d, uint8_t cls, int32_t r1) {
    const int32_t near_end = ra.lens_positions[9];
    if (d == 1) {
        if (e < p) return cls < 4 ? correct_dof_asymmetry(&lens, p, e, ra) : e;
        if (r1 > 0) e = correct_dof_asymmetry(&lens, e, p, ra);
        return std::min(e, near_end);
    }
    if (e < p) {
        if (d == -1 && cls > 3 && e < previous)
            return correct_dof_asymmetry(&lens, previous, e, ra);
        return e;
    }
    return std::min(e, near_end);
}

}  // namespace

extern "C" int32_t correct_dof_asymmetry(const lens_model *lens, int32_t a, int32_t b,
                                         focus_range range) {
    if (!lens || a <= b) return a;
    const float h = static_cast<float>(lens->hyperfocal_mm);
    const float f = 0.001f * static_cast<float>(lens->focal_length);
    // The walk is bounded: a hostile position pair must not cost a frame.
    const int64_t lowest = std::max<int64_t>(int64_t{b} + 1, int64_t{a} - dof_steps_limit + 1);
    float sum = 0.0f;
    for (int64_t k = a; k >= lowest; --k) {
        const float d = static_cast<float>(
            calculate_focus_distance(lens, zo::saturate_i32(k + lens->offset_horz_to_down), range));
        const float near_limit = d * (h - f) / (h + d - 2.0f * f);
        const float far_limit = d < h ? d * (h - f) / (h - d) : (h - f) * (h - 1.0f);
        const float span = far_limit - d;
        if (span != 0.0f && std::isfinite(near_limit)) sum += (d - near_limit) / span;
    }
    return zo::saturate_i32(static_cast<double>(static_cast<float>(a) - sum));
}

extern "C" void calculate_in_focus_ratio_descriptors(af_state *af, float offset, int32_t p) {
    if (!af || !af->region_statistics.has_filter2) return;
    const int32_t n = zo::af_search_regions(*af);
    const af_region_statistics &rs = af->region_statistics;
    const af_fv_descriptors &fv = af->fv_descriptors;
    af_scene_descriptors &sc = af->scene_descriptors;
    const af_search_state &s = af->search;
    const auto &t = af->tuning.fv_thresholds;
    const focus_range &ra = af->range_a;
    const int32_t r8 = ra.lens_positions[8] - ra.lens_positions[1];
    const int32_t u = static_cast<int32_t>(0.08f * static_cast<float>(r8));
    const int32_t d = s.direction;
    const bool searching =
        af->results.status == af_status_search_started || af->results.status == af_status_searching;
    sc.min_peak_distance = r8;
    const int64_t moved = std::llabs(int64_t{p} - s.previous_position);
    // The share of one frame's move that the unit distance stands for.
    const float share =
        moved == 0 ? 1.0f : std::min(1.0f, static_cast<float>(u) / static_cast<float>(moved));
    // The filter share of the last region whose ratio was positive.
    float filter_share = 0.0f;
    float ratio_sum = 0.0f, change_sum = 0.0f;
    for (int32_t r = 0; r < n; ++r) {
        const int32_t f = rs.fv1[r];
        const int32_t f2 = rs.fv2[r];
        float v = (f2 > 0 ? static_cast<float>(f) / static_cast<float>(f2) : 0.0f) - offset;
        if (std::fabs(v) <= 0.001f) v = v <= 0.0f ? -0.001f : 0.001f;
        sc.previous_in_focus_ratio[r] = sc.in_focus_ratio[r];
        sc.in_focus_ratio[r] = v;
        sc.in_focus_ratio_change[r] = v - sc.previous_in_focus_ratio[r];
        sc.previous_focus_class[r] = sc.focus_class[r];

        const float y = level(f, t[3], t[6]);
        const float z = level(f, t[3], t[5]);
        if (f <= t[3] || sc.in_focus_confidence <= 0.0001f) {
            sc.in_focus_flag[r] = sc.near_focus_flag[r] = 0;
        } else {
            sc.in_focus_flag[r] = v > ramp(y, 1.0f, 0.35f);
            sc.near_focus_flag[r] = v > std::max(0.2f, ramp(z, 0.8f, 0.2f));
        }
        sc.blurred_flag[r] = f > t[2] ? v < ramp(level(f, t[2], t[5]), 0.1f, 0.05f) : 1;
        if (!sc.blurred_flag[r]) sc.blurred_since_start[r] = 0;

        uint8_t cls = 0;
        float weight = 0.5f;
        if (searching) {
            const int32_t r1 = fv.rel_change1[r];
            const int32_t r2 = fv.rel_change2[r];
            // The filters' relative changes against each other.
            float a;
            if (r2 > 0 || (r2 < 0 && r1 < 1))
                a = r1 == 0 ? 1.0f
                            : std::min(6.0f, std::fabs(static_cast<float>(r1)) /
                                                 std::fabs(static_cast<float>(r2)));
            else
                a = std::clamp(std::fabs(static_cast<float>(r1)), 1.0f, 6.0f);
            const float k1 = ramp(level(f, t[4], t[6]), 10.0f, 4.0f);
            const float g = std::max(0.2f, ramp(y, 0.8f, 0.2f));
            float b = std::max(0.5f, std::fabs(v));
            if (a >= 1.0f) b *= a;
            if (v > 0.0f) filter_share = std::max(0.0f, a - 1.0f);
            region_view c{};
            c.r1 = r1;
            c.r2 = r2;
            c.v = v;
            c.change = sc.in_focus_ratio_change[r];
            c.blurred = sc.blurred_flag[r] != 0;
            c.previous = sc.previous_focus_class[r];
            c.q = (b * std::fabs(static_cast<float>(r1)) - 68.0f) * 0.5f / 68.0f;
            c.t_front = static_cast<float>(
                std::clamp(zo::saturate_i32(static_cast<double>(k1 / std::fabs(v))), 24, 48));
            c.x = g / std::fabs(v);
            c.g = g;
            c.moved = moved;
            c.unit = u;
            c.reversal_pending = s.reversal_pending != 0;
            c.in_focus = sc.in_focus_flag[r] != 0;
            c.near_focus = sc.near_focus_flag[r] != 0;
            const float h = level(f, t[4], t[6]);
            const float l = h < 0.0f ? 0.5f : h > 1.0f ? 0.4f : 0.5f - 0.1f * h;
            if (in_focus_front(c))
                cls = 3;
            else if (in_focus_back(c))
                cls = 4;
            else if (back_focus(c, l))
                cls = 5;
            else if (front_focus(c))
                cls = filter_share > 1.0f ? 1 : 2;
            else
                cls = fallback_class(c);
            const float omega = v * sc.in_focus_confidence;
            const float m = omega > 0.0f && omega < 1.0f ? 1.0f + omega
                            : omega >= 1.0f              ? 2.0f
                                                         : 1.0f;
            // The distance takes the region's own filter share: a share carried
            // from a sharper region sends a blurred region's expected peak six
            // units away with full weight.
            const float own_share = v > 0.0f ? std::max(0.0f, a - 1.0f) : 0.0f;
            const expected_shift shift =
                class_distance(cls, a, m, share, own_share, u, moved, c.q, v, r1, z);
            weight = shift.weight;
            const int64_t k = shift.distance;
            int64_t e = fv.rise1[r] >= 1 ? int64_t{p} - k * s.direction
                                         : int64_t{s.previous_position} + k * s.direction;
            e = place_expected_peak(af->lens, ra, zo::saturate_i32(e), p, s.previous_position,
                                    s.direction, cls, r1);
            sc.expected_peak[r] = zo::saturate_i32(e);
        }
        sc.focus_class[r] = cls;
        ++sc.focus_class_counts[cls];
        sc.region_weight[r] = weight;
        sc.peak_distance[r] = std::max(
            zo::saturate_i32((int64_t{p} - sc.expected_peak[r]) * (d == 0 ? 1 : d)), s.coarse_step);
        if (weight > 0.9f)
            sc.min_peak_distance = std::min(sc.min_peak_distance, sc.peak_distance[r]);
        sc.max_in_focus_ratio = std::max(sc.max_in_focus_ratio, v);
        sc.min_in_focus_ratio = std::min(sc.min_in_focus_ratio, v);
        ratio_sum += v;
        change_sum += sc.in_focus_ratio_change[r];
    }
    if (n > 0) {
        sc.mean_ratio_change = change_sum / static_cast<float>(n);
        sc.mean_in_focus_ratio = ratio_sum / static_cast<float>(n);
    }
}
