/*
 * Blends per-light-source colour matrices for a given white point. One weighting compares the
 * chromaticity with the points bound in the context and serves both weighted_ccm and weighted_acm;
 * the other, in weighted_acm_cct_based, places the white point on the locus and mixes at most two
 * light sources by temperature. The blends set an identity for the case of missing input, clear it
 * once they have entries to add, and then accumulate, so that order must be kept. Flash shares
 * reuse the squared distance, and the IR remap is a lookup by light id in which a negative value
 * means no value.
 */
#include "core/config/colour_weighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/config/colour_science.h"
#include "toolkit/matrix_symmetric.h"

namespace zo {

namespace {

// A light source closer than this (squared distance) does not divide the
// others' distances by less.
constexpr float distance_floor = 1e-6f;
// Share of the largest raw weight that every weight gives up, so that far
// light sources drop out.
constexpr float weight_cut = 0.05f;
// The remap holds at most this many entries that the library reads.
constexpr uint32_t remap_entries_read = 30;

float squared_distance(const float p[2], float x, float y) {
    const float dx = p[0] - x, dy = p[1] - y;
    return dx * dx + dy * dy;
}

// Sector matrices an ACM blend writes: the asked count, within the set's own
// and the fixed bound.
uint32_t blended_sectors(const pa_acm_set &acm, uint32_t s) {
    return std::min({s, acm.sector_count, acm_sectors_max});
}

// The sector matrices lie back to back, so the pointer to the first one serves for all of them.
// Without sectors or storage only m is set.
void set_acm_identity(pa_acm_set &acm, uint32_t sectors, float m[9]) {
    set_symmetric_3x3_matrix_unity(m, 1);
    if (sectors && acm.matrices) set_symmetric_3x3_matrix_unity(acm.matrices[0], int32_t(sectors));
}

void clear_acm(pa_acm_set &acm, uint32_t sectors, float m[9]) {
    std::fill_n(m, 9, 0.0f);
    if (sectors && acm.matrices) std::fill_n(acm.matrices[0], size_t{sectors} * 9, 0.0f);
}

// m += w a, element by element.
void accumulate(float m[9], float w, const float *a) {
    for (int k = 0; k < 9; ++k) m[k] += w * a[k];
}

// The same weight applies to the base matrix and to every sector. Each part is skipped on its own
// when absent, so a light source may contribute to only one of them.
void accumulate_light(pa_acm_set &acm, uint32_t sectors, float m[9], float w,
                      const colour_matrix_light &light) {
    if (light.base) accumulate(m, w, light.base);
    if (!light.sectors || !acm.matrices) return;
    for (uint32_t q = 0; q < sectors; ++q) accumulate(acm.matrices[q], w, light.sectors[q]);
}

// The context's weights of the first n bound light sources at (x, y).
result_code context_weights(const colour_weighting_context &context, uint32_t n, float *weights,
                            float x, float y) {
    // The IR level is not used here, but the callee considers its exponential weighting only when
    // it is given a place to store it. A null remap likewise keeps it to the reciprocal form.
    const colour_weighting_lights &lights = *context.lights;
    float ir_value = 0.0f;
    return chromaticity_based_weights(lights.points, lights.secondary_points,
                                      lights.has_ir_remap ? lights.ir_remap_values : nullptr, n,
                                      context.ir, weights, x, y, lights.secondary_selector,
                                      &ir_value, context.exponent);
}

}  // namespace

// Each raw weight falls with the sum of the ratios of its own squared distance to those of the
// others. Squared distances 0.01 and 0.04 give sums 0.25 and 4, hence raw weights 0.8 and 0.2. The
// cut of 0.04 leaves 0.76 and 0.16, which normalize to about 0.83 and 0.17.
result_code chromaticity_based_weights(const float (*primary)[2], const float (*secondary)[2],
                                       const float *ir_remap, uint32_t n, const ir_grid *ir,
                                       float *weights, float x, float y, uint32_t selector,
                                       float *ir_value, float exponent) {
    const float(*points)[2] = selector ? secondary : primary;
    if (!points || !weights) return result_bad_argument;
    // Clears all n entries before n is capped, which is what leaves the further light sources at
    // 0.
    std::fill_n(weights, n, 0.0f);
    if (ir && ir_value) *ir_value = ir->ir_level;
    // The distance scratch of the design holds 30 light sources; further ones
    // keep weight 0.
    n = std::min(n, chromaticity_weights_max);
    if (n == 0) return result_ok;

    float d[chromaticity_weights_max];
    bool remappable = false;
    for (uint32_t j = 0; j < n; ++j) {
        d[j] = squared_distance(points[j], x, y);
        // One light source with a remap value of 0 or more is enough to switch the weighting of
        // all of them.
        remappable = remappable || (ir_remap && ir_remap[j] >= 0.0f);
    }
    const bool exponential = ir && ir_value && remappable;

    float largest = 0.0f;
    for (uint32_t j = 0; j < n; ++j) {
        // A point exactly on light source j has d[j] = 0, so its sum is 0 and its raw weight 1,
        // while the floor keeps the other sums finite. A single light source has an empty sum and
        // also gets 1.
        float s = 0.0f;
        for (uint32_t i = 0; i < n; ++i)
            if (i != j) s += d[j] / std::max(d[i], distance_floor);
        weights[j] = exponential ? std::exp(-exponent * s) : 1.0f / (1.0f + s);
        largest = std::max(largest, weights[j]);
    }
    const float cut = weight_cut * largest;
    float sum = 0.0f;
    // Subtracting the cut, rather than just dropping what lies below it, lets a weight fade to 0
    // without a jump as the white point moves.
    for (uint32_t j = 0; j < n; ++j) {
        weights[j] = weights[j] >= cut ? weights[j] - cut : 0.0f;
        sum += weights[j];
    }
    if (sum > 0.0f) {
        for (uint32_t j = 0; j < n; ++j) weights[j] /= sum;
    } else if (exponential) {
        // Large sums can make every exponential underflow to 0; equal shares then replace a
        // division by zero.
        std::fill_n(weights, n, 1.0f / float(n));
    }
    return result_ok;
}

// Starts from the identity, which stands when the context or the light sources are missing. The
// caller provides room for the weights, one for each light source up to the cap, and can read them
// afterwards.
void weighted_ccm(const colour_weighting_context *context, const cmc_light_sources *lights,
                  float m[9], float *weights, uint8_t selector, float x, float y) {
    if (!m) return;
    set_symmetric_3x3_matrix_unity(m, 1);
    if (!context || !context->lights || !lights || !lights->colours || !lights->num_light_sources)
        return;
    std::fill_n(m, 9, 0.0f);
    const uint32_t n = std::min<uint32_t>(lights->num_light_sources, colour_weighting_points_max);
    if (context_weights(*context, n, weights, x, y) != result_ok) return;
    // Reduces any non-zero selector to 1, as there are two matrices to choose from. It is
    // independent of the context's secondary_selector, which picks the set of points to measure
    // against.
    const int which = selector ? 1 : 0;
    for (uint32_t j = 0; j < n; ++j) {
        // The coefficients are fixed point with 16 fractional bits: 98304 becomes 1.5.
        const int32_t *q16 = lights->colours[j].ccm_q16[which];
        for (int k = 0; k < 9; ++k) m[k] += weights[j] * (float(q16[k]) * (1.0f / 65536.0f));
    }
}

void weighted_acm(const colour_matrix_light *entries, const colour_weighting_context *context,
                  uint32_t n, uint32_t s, pa_acm_set *acm, float m[9], float x, float y,
                  float *weights) {
    if (!acm || !m) return;
    const uint32_t sectors = blended_sectors(*acm, s);
    set_acm_identity(*acm, sectors, m);
    if (!context || !context->lights || !entries) return;
    clear_acm(*acm, sectors, m);
    // Clears all n weights, as the call below only covers the first blended ones.
    if (weights) std::fill_n(weights, n, 0.0f);
    // The toolbox binds the points of at most 15 light sources: a record with
    // more blends its first 15, as the CCM blend does.
    const uint32_t blended = std::min(n, colour_weighting_points_max);
    if (blended == 0 || context_weights(*context, blended, weights, x, y) != result_ok) return;
    for (uint32_t j = 0; j < blended; ++j)
        accumulate_light(*acm, sectors, m, weights[j], entries[j]);
}

// Writes percentages. The first two entries start at 50 each, which stands when there is no usable
// flash description.
void flash_ratios(const cmc_flash *flash, const awb_results *awb, float *shares,
                  uint32_t capacity) {
    if (!shares) return;
    for (uint32_t i = 0; i < std::min(capacity, 2u); ++i) shares[i] = 50.0f;
    if (!flash || !flash->chromaticity || flash->num_flashes == 0) return;
    const uint32_t f = flash->num_flashes;
    if (!awb) {
        // With no white point to compare against, the flashes share equally, such as 25 each for
        // four. Entries beyond the capacity are not touched.
        for (uint32_t i = 0; i < std::min(f, capacity); ++i) shares[i] = 100.0f / float(f);
        return;
    }
    if (capacity == 0) return;
    // With one flash there is no second chromaticity to read.
    if (f == 1) {
        shares[0] = 100.0f;
        return;
    }
    // The stored ratios are fixed point with 1024 as 1.0, so 512 means 0.5, and are scaled to
    // match the floating-point white point.
    const auto distance = [&](const cmc_rb_pair &c) {
        const float p[2] = {float(c.r) / 1024.0f, float(c.b) / 1024.0f};
        return squared_distance(p, awb->final_r_per_g, awb->final_b_per_g);
    };
    const float d1 = distance(flash->chromaticity[0]), d2 = distance(flash->chromaticity[1]);
    // The flash closer to the white point gets the larger share: d1 = 0.01 and d2 = 0.03 give 0.75
    // and 0.25, so 75 and 25 percent. When both distances are 0 the floor yields 1 and 1, and
    // dividing by the sum brings that back to 50 each.
    const float w1 = 1.0f / (1.0f + d1 / std::max(d2, distance_floor));
    const float w2 = 1.0f / (1.0f + d2 / std::max(d1, distance_floor));
    shares[0] = 100.0f * w1 / (w1 + w2);
    if (f == 2 && capacity >= 2) shares[1] = 100.0f * w2 / (w1 + w2);
}

// Finds the temperature of (x, y) on the locus, picks the light sources closest below and above
// it, and blends those two linearly in kelvin. The entries need no particular order.
void weighted_acm_cct_based(const colour_matrix_light *entries, uint32_t n, uint32_t s,
                            const locus_point *locus, int32_t count, pa_acm_set *acm, float x,
                            float y, float m[9], float *weights) {
    if (!acm || !m) return;
    const uint32_t sectors = blended_sectors(*acm, s);
    set_acm_identity(*acm, sectors, m);
    // Without light sources there is nothing to bracket the CCT with: the
    // identity stands, as without a table.
    if (!entries || n == 0) return;
    clear_acm(*acm, sectors, m);

    const float point[2] = {x, y};
    float index = 0.0f, share = 0.0f;
    uint32_t cct = 0;
    if (awb_sensor_rgb_to_cct_segment(locus, point, count, &index, &cct, &share) != result_ok)
        return;

    // The value n stands for "none found", as valid indices end at n - 1.
    uint32_t below = n, above = n;
    uint32_t below_cct = 0, above_cct = 100000;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t c = entries[j].cct;
        // An exact match ends the scan and overrides any bracket found so far.
        if (c == cct) {
            below = above = j;
            break;
        }
        // The strict comparisons narrow the bracket and keep the first of several light sources
        // with equal temperature.
        if (c < cct && c > below_cct) below_cct = c, below = j;
        if (c > cct && c < above_cct) above_cct = c, above = j;
    }
    // With light sources on one side only, the nearest of them fills both roles, so the result is
    // clamped: lights at 2800 and 5000 with a cct of 6500 use the 5000 one alone.
    if (below == n) below = above;
    if (above == n) above = below;
    if (below == n) {
        // No light source has a CCT the scan can bracket with (all 0 or beyond
        // its ceiling): as without light sources.
        set_acm_identity(*acm, sectors, m);
        return;
    }

    if (weights) std::fill_n(weights, n, 0.0f);
    // When both roles fall to the same light source, the two halves added at the end sum to its
    // full matrix, which matches the single weight of 1 reported.
    float wa = 0.5f, wb = 0.5f;
    if (below == above) {
        if (weights) weights[below] = 1.0f;
    } else {
        const float c_below = float(entries[below].cct), c_above = float(entries[above].cct);
        // Lights at 2800 and 5000 with a cct of 3350 give wa = 550 / 2200 = 0.25 for the upper one
        // and 0.75 for the lower.
        wa = float(cct) >= c_above   ? 1.0f
             : c_below >= float(cct) ? 0.0f
                                     : (float(cct) - c_below) / (c_above - c_below);
        wb = 1.0f - wa;
        if (weights) weights[above] = wa, weights[below] = wb;
    }
    accumulate_light(*acm, sectors, m, wa, entries[above]);
    accumulate_light(*acm, sectors, m, wb, entries[below]);
}

// Stops at the first light source without an entry or with a negative value. The output then holds
// the values found so far followed by a negative one, and later elements are not written. For ids
// 3, 7, 9 and a table with only 3 and 9, out[0] is the value of 3, out[1] is -1 and 9 is never
// looked up.
result_code remap_ir_light_sources(const cmc_ir_remap *remap, const int32_t *ids, uint32_t count,
                                   float *out) {
    if (!remap || !ids || !out) return result_bad_argument;
    if (count == 0) return result_ok;
    out[0] = -1.0f;
    if (remap->num_entries == 0 || !remap->entries) return result_unsupported;
    const uint32_t entries = std::min(remap->num_entries, remap_entries_read);
    for (uint32_t i = 0; i < count; ++i) {
        const cmc_ir_remap_entry *end = remap->entries + entries;
        // If an id occurs more than once in the table, its first entry counts.
        const cmc_ir_remap_entry *found = std::find_if(
            remap->entries, end, [&](const cmc_ir_remap_entry &e) { return e.light_id == ids[i]; });
        if (found == end) return result_unsupported;
        out[i] = found->value;
        if (found->value < 0.0f) return result_unsupported;
        // Marks the next element before its own lookup, so a failed search leaves -1 there.
        if (i + 1 < count) out[i + 1] = -1.0f;
    }
    return result_ok;
}

}  // namespace zo
