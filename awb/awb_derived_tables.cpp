// What the tuning derives from the characterization and the light-source
// list: the box of chromaticities a grey can have, the band width along the
// locus, and the gains that make the 5500 K light neutral.
#include <algorithm>
#include <cmath>

#include "awb/awb_config.h"
#include "awb/awb_locus_view.h"
#include "platform/zo_cmc.h"
#include "toolkit/owned_array.h"
#include "toolkit/polygon_geometry.h"

namespace zo {

namespace {

namespace lv = awb_locus;

// Bounds in 1/1024 stay below 2^23, so that G (8 bits) times a bound fits
// the candidate test's 32-bit products.
constexpr int32_t max_bound = 1 << 23;

// Truncates twice, first to 1/1024 steps and then after the factor: 0.5 becomes 512, and a factor
// of 1.1 gives 563. Negative results become 0.
uint32_t bound_of(float coordinate, float factor) {
    const int32_t scaled = saturating_trunc<int32_t>(1024.0f * coordinate);
    const int32_t bound = saturating_trunc<int32_t>(static_cast<float>(scaled) * factor);
    return static_cast<uint32_t>(std::clamp(bound, 0, max_bound));
}

float distance(const float a[2], const float b[2]) {
    return euclidean_distance(a, b);
}

// The sensor chromaticity of a CCT on the locus.
bool locus_point_of(const chromaticity_characterization &cc, uint32_t cct, float out[2]) {
    return lv::cct_to_sensor_rgb(cc, cct, lv::cct_to_segment(cc, cct), out) == result_ok;
}

// The light's x and y are fixed point with 65536 standing for 1.0, so 32768 is read as 0.5.
uint32_t light_cct(const cmc_light_source &l) {
    return xy_to_cct_fast(static_cast<float>(l.x) / 65536.0f, static_cast<float>(l.y) / 65536.0f);
}

}  // namespace

// Reads only the two ends of the locus table: the first point gives the largest R/G and smallest
// B/G, the last point the opposite. This relies on the table running from the reddest to the
// bluest point.
void awb_chromaticity_bounds(const chromaticity_characterization &cc, float margin,
                             uint32_t out[4]) {
    const locus_table_point *tp = cc.table_points[0];
    // The table must hold at least one point, as the subtraction is unsigned.
    const uint32_t last = cc.point_count - 1;
    // Mirrors the margin around 1: a margin of 1.1 raises the maxima by a tenth and lowers the
    // minima by a tenth. Margins above 2 give minima of 0.
    const float low_factor = std::max(0.0f, 2.0f - margin);
    using lv::boundary_1, lv::boundary_2, lv::outer_band;
    out[awb_bound_rg_max] = bound_of(lv::boundary_point(tp[0], outer_band, boundary_1)[0], margin);
    out[awb_bound_bg_max] =
        bound_of(lv::boundary_point(tp[last], outer_band, boundary_1)[1], margin);
    out[awb_bound_rg_min] =
        bound_of(lv::boundary_point(tp[last], outer_band, boundary_2)[0], low_factor);
    out[awb_bound_bg_min] =
        bound_of(lv::boundary_point(tp[0], outer_band, boundary_2)[1], low_factor);
}

// Gives each locus segment the distance between the midpoints of its two outer boundaries, limited
// by two distances taken on the locus itself.
result_code awb_band_widths(const chromaticity_characterization &cc, awb_config &config) {
    const uint32_t n = cc.point_count;
    owned_array<float> widths = make_owned_array<float>(n);
    owned_array<float> reciprocals = make_owned_array<float>(n);
    if (!widths || !reciprocals) return result_out_of_memory;
    float p4000[2], p4800[2], p5500[2], p6000[2];
    // The chain stops at the first CCT that cannot be placed and leaves later points unset, so no
    // distance may be taken from them unless placed is true.
    const bool placed = locus_point_of(cc, 4000, p4000) && locus_point_of(cc, 4800, p4800) &&
                        locus_point_of(cc, 5500, p5500) && locus_point_of(cc, 6000, p6000);
    const float s = placed ? distance(p5500, p4800) : 0.0f;
    // s is the least width given out below, so requiring it above 0.0001 also bounds the
    // reciprocals.
    config.band_widths_valid = n >= 2 && s > 0.0001f;
    if (config.band_widths_valid) {
        const float r = distance(p4000, p6000);
        const locus_table_point *tp = cc.table_points[0];
        using lv::boundary_1, lv::boundary_2, lv::outer_band;
        for (uint32_t j = 0; j + 1 < n; ++j) {
            float mid_1[2], mid_2[2];
            for (int c = 0; c < 2; ++c) {
                mid_1[c] = 0.5f * (lv::boundary_point(tp[j], outer_band, boundary_1)[c] +
                                   lv::boundary_point(tp[j + 1], outer_band, boundary_1)[c]);
                mid_2[c] = 0.5f * (lv::boundary_point(tp[j], outer_band, boundary_2)[c] +
                                   lv::boundary_point(tp[j + 1], outer_band, boundary_2)[c]);
            }
            const float v = distance(mid_1, mid_2);
            // Limits v to s..r, with s winning if r is not larger. For s = 0.1 and r = 0.3, a v of
            // 0.05 gives 0.1, 0.2 stays, and 0.5 gives 0.3.
            const float width = (s < v && v <= r) ? v : (v > r && r > s) ? r : s;
            widths[j] = width;
            reciprocals[j] = 1.0f / width;
        }
        // The last point starts no segment, so it repeats the one before; the validity test has
        // made sure that n is at least 2.
        widths[n - 1] = widths[n - 2];
        reciprocals[n - 1] = reciprocals[n - 2];
    }
    // Ownership passes to config even when no widths were computed, so band_widths_valid must be
    // checked before the entries are used.
    config.band_widths = widths.release();
    config.band_width_reciprocals = reciprocals.release();
    return result_ok;
}

void awb_reference_gains(const cmc_data *cmc, float out[3]) {
    // Set before any return, so -1 in all three marks that no reference exists.
    out[0] = out[1] = out[2] = -1.0f;
    const cmc_light_sources *ls = cmc ? cmc->light_sources : nullptr;
    if (!ls || !ls->list || ls->num_light_sources <= 1) return;
    const cmc_light_source *list = ls->list;
    const uint32_t count = ls->num_light_sources;
    constexpr uint32_t target = 5500;
    float gain_r = 0.0f, gain_b = 0.0f;
    bool found = false, above = false, below = false;
    // Nearest on the one side seen, should no pair straddle the target.
    uint32_t nearest = 0, nearest_distance = UINT32_MAX;
    // Neighbouring pairs share a light, so the first pair at which both sides have been seen is
    // itself the pair that straddles the target.
    for (uint32_t k = 0; k + 1 < count && !found; ++k) {
        for (uint32_t i : {k, k + 1}) {
            const uint32_t cct = light_cct(list[i]);
            if (cct == target) {
                gain_r = list[i].r_gain;
                gain_b = list[i].b_gain;
                found = true;
                break;
            }
            (cct > target ? above : below) = true;
            const uint32_t d = cct > target ? cct - target : target - cct;
            if (d < nearest_distance) {
                nearest_distance = d;
                nearest = i;
            }
        }
        if (found || !(above && below)) continue;
        const float d0 = std::fabs(static_cast<float>(light_cct(list[k])) - 5500.0f);
        const float d1 = std::fabs(static_cast<float>(light_cct(list[k + 1])) - 5500.0f);
        // Each light is weighted by the other's distance, so the nearer counts more: 5000 K and
        // 6500 K get 2/3 and 1/3. The sum is not zero, because an exact 5500 K light has already
        // ended the search.
        const float w0 = d1 / (d0 + d1), w1 = d0 / (d0 + d1);
        gain_r = w0 * list[k].r_gain + w1 * list[k + 1].r_gain;
        gain_b = w0 * list[k].b_gain + w1 * list[k + 1].b_gain;
        found = true;
    }
    if (!found) {
        gain_r = list[nearest].r_gain;
        gain_b = list[nearest].b_gain;
    }
    // A light whose grey has no red or no blue gives no reference.
    if (!(gain_r > 0.0f) || !(gain_b > 0.0f)) return;
    // The gains are inverted and then scaled so that the smallest is 1. For 512 and 2048, r is 2,
    // b is 0.5 and m is 0.5, which gives 4, 2 and 1.
    const float r = 1024.0f / gain_r, b = 1024.0f / gain_b;
    const float m = std::min({1.0f, r, b});
    out[0] = r / m;
    out[1] = 1.0f / m;
    out[2] = b / m;
}

}  // namespace zo
