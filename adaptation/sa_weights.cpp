// The weights of the characterization's light sources in the shading tables:
// by chromaticity at the white point, and the bias that tells light-source
// estimation which light sources the white point's CCT range admits.
#include <algorithm>

#include "adaptation/sa_state.h"
#include "core/config/colour_weighting.h"
#include "toolkit/numeric.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

constexpr int64_t mired_of(uint32_t cct) {
    return int64_t{1000000} / cct;
}

// The nearest light sources on one side of the range; a light source of CCT
// 0 (none known) never counts, inside the range or beside it.
struct neighbours {
    int32_t nearest = -1;
    int32_t second = -1;
};

// The light sources next to the range on one side, nearest first; among
// equal CCTs the later one is the nearer.
template <typename Closer>
neighbours neighbours_of(const sa_state &sa, Closer closer) {
    neighbours n;
    for (uint16_t j = 0; j < sa.light_count; ++j) {
        const uint32_t c = sa.light_cct[j];
        if (c == 0 || !closer(c, -1)) continue;
        if (n.nearest < 0 || closer(c, n.nearest)) {
            n.second = n.nearest;
            n.nearest = j;
        } else if (n.second < 0 || closer(c, n.second)) {
            n.second = j;
        }
    }
    return n;
}

}  // namespace

result_code sa_chromaticity_weights(const sa_state &sa, const ir_grid *ir, uint16_t *out,
                                    uint16_t n, const sa_white_point &white_point) {
    if (!out) return result_bad_argument;
    const uint16_t weighted = std::min(n, sa.light_count);
    std::fill_n(out, n, uint16_t{0});
    float weights[sa_light_sources_max] = {};
    float ir_level = 0.0f;
    const result_code rc =
        chromaticity_based_weights(sa.light_sensor_chromaticity, sa.light_xy, sa.ir_remap, weighted,
                                   ir, weights, white_point.r_per_g, white_point.b_per_g, sa.use_xy,
                                   &ir_level, sa.config.weighting_exponent);
    if (rc != result_ok) return rc;
    for (uint16_t j = 0; j < weighted; ++j)
        out[j] = uint16_t(saturating_trunc<int32_t>(weights[j] * 256.0f + 0.5f) & 0xffff);
    return result_ok;
}

void sa_bias_weights(const sa_state &sa, uint32_t cct_final, uint32_t cct_accurate, uint16_t *out) {
    const uint32_t lo = std::min(cct_final, cct_accurate), hi = std::max(cct_final, cct_accurate);
    std::fill_n(out, sa.light_count, uint16_t{0});
    for (uint16_t j = 0; j < sa.light_count; ++j) {
        const uint32_t c = sa.light_cct[j];
        if (c && c >= lo && c <= hi) out[j] = sa_weight_unity;
    }

    // closer(c, i): c lies on this side of the range (i < 0) or nearer to it
    // than light source i, ties going to the later light source.
    const neighbours below = neighbours_of(
        sa, [&](uint32_t c, int32_t i) { return i < 0 ? c < lo : c >= sa.light_cct[i]; });
    const neighbours above = neighbours_of(
        sa, [&](uint32_t c, int32_t i) { return i < 0 ? c > hi : c <= sa.light_cct[i]; });
    if (below.nearest >= 0) out[below.nearest] = sa_weight_unity;
    if (above.nearest >= 0) out[above.nearest] = sa_weight_unity;

    // A second light source on a side joins when the range and the CCTs of
    // the last table update lie within a limit of the nearest one in mired,
    // the limit in mired taken at the nearest one's CCT. Mired of a CCT of 0
    // do not exist, so no test passes with one.
    const float limit = float(sa.mired_threshold) / 65536.0f * 100.0f;
    const sa_blend_state &b = *sa.blend;
    struct side {
        const neighbours &n;
        uint32_t range_end;
        uint32_t updated_end;
        int64_t towards_range;  // +1: the side below, whose mired are larger
    };
    for (const side &s : {side{below, lo, std::min(b.cct_final, b.cct_accurate), 1},
                          side{above, hi, std::max(b.cct_final, b.cct_accurate), -1}}) {
        if (s.n.second < 0 || !s.range_end || !s.updated_end) continue;
        const uint32_t nearest = sa.light_cct[s.n.nearest];
        const int64_t m = int64_t(limit * 1000000.0f / float(nearest));
        const int64_t from_range = s.towards_range * (mired_of(nearest) - mired_of(s.range_end));
        const int64_t from_update = s.towards_range * (mired_of(s.updated_end) - mired_of(nearest));
        if (from_range < m && from_update >= 0 && from_update < m)
            out[s.n.second] = sa_weight_unity;
    }

    uint32_t sum = 0;
    for (uint16_t j = 0; j < sa.light_count; ++j) sum += out[j];
    if (sum != 0 && sum != sa_weight_unity)
        normalize_array_uint16(out, sa.light_count, sa_weight_unity, sum);
}

}  // namespace zo

extern "C" result_code calculate_lsc_weights_cct(sa_state *sa, atbx_frame *frame, uint16_t *out,
                                                 uint16_t n, sa_white_point white_point) {
    if (!sa) return result_bad_argument;
    return zo::sa_chromaticity_weights(*sa, zo::frame_view(frame).ir(), out, n, white_point);
}
