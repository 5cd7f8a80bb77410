// The candidate vote of light-source estimation: which light sources the
// caller's weights, its previous weights, its bias and the white point's CCT
// leave worth analysing.
#include <algorithm>
#include <cmath>
#include <functional>

#include "analysis/atbx_lse_state.h"

namespace {

// Light-source types that stand in for each other: the incandescent family
// and two pairs of fluorescents.
struct type_group {
    uint32_t codes[3];
    uint32_t size;
};
constexpr type_group k_groups[] = {{{1, 12, 20}, 3}, {{6, 9, 0}, 2}, {{10, 19, 0}, 2}};

// A light source within this many mired of the white point keeps what it held.
constexpr float k_held_mired = 70.0f;
constexpr uint16_t k_held_floor = 20;

void pair_votes(const lse_state &st, uint16_t *votes) {
    for (uint16_t i = 0; i < st.light_source_count; ++i) {
        const uint32_t t = st.type_codes[i];
        for (const type_group &g : k_groups) {
            if (std::find(g.codes, g.codes + g.size, t) == g.codes + g.size) continue;
            for (uint32_t m = 0; m < g.size; ++m) {
                if (g.codes[m] == t) continue;
                const uint8_t partner = st.type_index[g.codes[m] - 1];
                if (partner != lse_no_light_source) votes[i] = std::max(votes[i], votes[partner]);
            }
        }
    }
}

// The light sources nearest below the white point's CCT become candidates.
uint16_t mark_nearest_below(const lse_state &st, uint16_t *votes, uint32_t cct,
                            const uint32_t *ccts) {
    const uint16_t n = st.light_source_count;
    uint16_t sorted[lse_light_source_limit];
    for (uint16_t i = 0; i < n; ++i) sorted[i] = uint16_t(ccts[i]);
    std::sort(sorted, sorted + n, std::greater<>());
    uint16_t j = 0;
    while (j < n && sorted[j] >= cct) ++j;
    uint16_t added = 0;
    for (uint16_t pos = j; pos < n && pos <= j + 1; ++pos)
        for (uint16_t i = 0; i < n; ++i) {
            if (uint16_t(ccts[i]) != sorted[pos]) continue;
            if (votes[i] == 0) {
                votes[i] = 1;
                ++added;
            }
            break;
        }
    return added;
}

}  // namespace

uint16_t analyze_cct_estimate(lse_state *state, const cmc_lsc *, const uint16_t *weights,
                              const uint16_t *held_weights, const uint16_t *bias, uint16_t *votes,
                              uint32_t cct, const uint32_t *light_source_ccts) {
    const lse_state &st = *state;
    const uint16_t n = st.light_source_count;
    uint16_t g = 0;
    if (n > 2) {
        uint16_t sorted[lse_light_source_limit];
        std::copy_n(weights, n, sorted);
        std::sort(sorted, sorted + n, std::greater<>());
        g = sorted[2];
    }
    const float white_mired = 1e6f / float(cct);
    for (uint16_t i = 0; i < n; ++i) {
        uint32_t vote = bias[i];
        if (weights[i] > g) vote += uint32_t(weights[i] - g);
        const float mired = 1e6f / float(light_source_ccts[i]);
        if (std::fabs(mired - white_mired) < k_held_mired)
            vote += uint32_t(std::max(held_weights[i], k_held_floor) - k_held_floor);
        // Wide inputs saturate rather than wrap to "no candidate".
        votes[i] = uint16_t(std::min<uint32_t>(vote, UINT16_MAX));
    }
    pair_votes(st, votes);
    uint16_t k = 0;
    for (uint16_t i = 0; i < n; ++i) k += votes[i] != 0 ? 1 : 0;
    k += mark_nearest_below(st, votes, cct, light_source_ccts);
    return k >= 2 ? k : 0;
}
