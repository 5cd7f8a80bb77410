// The second half of the colour-variation analysis: the window measures
// combined into one score per light source, the windows ranked by their best
// score, the best windows' votes and their blend into the weights.
#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/atbx_lse_state.h"
#include "toolkit/saturating_cast.h"

namespace {

constexpr float k_decisive_ratio = 1.3f;

bool valid(float score) {
    return score <= lse_valid_score_limit;
}

// Index of the minimum and of the valid maximum, starting at the first valid
// entry (the last entry when none is); ties go to the lower index.
struct extremes {
    uint16_t min;
    uint16_t max;
};

extremes search(const float *a, uint16_t n) {
    uint16_t start = 0;
    while (start + 1 < n && !valid(a[start])) ++start;
    extremes e{start, start};
    for (uint16_t j = start + 1; j < n; ++j) {
        if (a[j] < a[e.min])
            e.min = j;
        else if (valid(a[j]) && a[j] > a[e.max])
            e.max = j;
    }
    return e;
}

// ln(max(t, s) / t) for the scale t of the scores (at least 1e-4): 0 for a
// score at or below it, or NaN, whose quotient is 1, without the call.
float log_above(float s, float t) {
    return t < s ? std::log(s / t) : 0.0f;
}

void combine(lse_state &st, lse_block &b, float t) {
    const uint16_t n = st.light_source_count;
    float *a0 = b.score, *a1 = b.axis_alignment, *a2 = b.elongation, *a4 = b.distance_measure,
          *a5 = b.locus_distance;
    for (uint16_t j = 0; j < n; ++j) a5[j] = std::max(1.0f, b.mired_scale[j] * a5[j]);
    const uint16_t i2 = search(a2, n).min, i4 = search(a4, n).min, i1 = search(a1, n).min;
    const uint16_t i5 = search(a5, n).max;
    const float e = a2[i2];
    const float c = e >= 0.0f ? 1.0f : (e > -1.0f ? 1.0f + e : 0.0f);
    for (uint16_t i = 0; i < n; ++i) {
        if (st.candidate_votes[i] == 0) continue;
        const float s = a0[i];
        const float along = 1.0f + b.fill * std::max(0.0f, 2.0f - a5[i5]) * c * (a1[i] - a1[i1]);
        const float near = 1.0f + (a4[i] - a4[i4]) / ((1.0f + log_above(s, t)) * a4[i4]);
        a0[i] = along * s * a5[i] * near;
    }
}

}  // namespace

// The selection sort of the window positions by best score, swap for swap,
// without its search of every remaining position at every step: the valid
// positions are ordered by score once, and each step takes the next of them
// (of equal scores, the one now at the lowest position, as the search would
// find it first). The swaps move the other positions as the search's would,
// and the next analysis reads the blocks in the order they leave.
// Window positions are kept in bytes below.
static_assert(lse_window_limit <= 256);

uint32_t lse_rank_windows(lse_state &st, uint32_t p_count, uint32_t good, float t) {
    p_count = std::min(p_count, lse_window_limit);
    good = std::min(good, p_count);
    const uint32_t decisive_need = uint32_t(0.16f * float(p_count));
    const uint32_t quarter = uint32_t(0.25f * float(p_count));
    const uint32_t floor_need = uint32_t(0.3f * float(decisive_need));
    // Each window as it stood when the ranking began, and where it stands.
    uint8_t at[lse_window_limit], position_of[lse_window_limit];
    float best_of[lse_window_limit];
    // The valid windows in the order of scores, equal scores by their
    // position: no two keys are equal, so any sort gives the one order.
    // Scores below the limit hold no NaN.
    uint8_t order[lse_window_limit];
    uint32_t valid_count = 0;
    for (uint32_t q = 0; q < p_count; ++q) {
        at[q] = position_of[q] = uint8_t(q);
        best_of[q] = st.best_scores[q];
        if (best_of[q] < lse_valid_score_limit) order[valid_count++] = uint8_t(q);
    }
    std::sort(order, order + valid_count, [&](uint8_t l, uint8_t r) {
        return best_of[l] < best_of[r] || (best_of[l] == best_of[r] && l < r);
    });
    uint32_t next = 0, c1 = 0;
    float previous = 0.0f;
    for (uint32_t p = 0; p < good; ++p) {
        if (previous >= t && (c1 >= decisive_need || p >= quarter) && c1 >= floor_need) return p;
        uint32_t taken = p;
        float best = lse_valid_score_limit, worst = 0.0f;
        if (next < valid_count) {
            const float lowest = best_of[order[next]];
            uint32_t pick = next;
            for (uint32_t j = next + 1; j < valid_count && !(lowest < best_of[order[j]]); ++j)
                if (position_of[order[j]] < position_of[order[pick]]) pick = j;
            std::swap(order[next], order[pick]);
            taken = position_of[order[next]];
            ++next;
            best = st.best_scores[taken];
            worst = st.worst_scores[taken];
        }
        if (worst > k_decisive_ratio * best) ++c1;
        std::swap(st.best_scores[taken], st.best_scores[p]);
        std::swap(st.worst_scores[taken], st.worst_scores[p]);
        std::swap(st.blocks[taken], st.blocks[p]);
        // The window from p now stands where the taken one stood.
        const uint8_t moved = at[p], chosen = at[taken];
        at[p] = chosen;
        at[taken] = moved;
        position_of[chosen] = uint8_t(p);
        position_of[moved] = uint8_t(taken);
        previous = best;
    }
    return good;
}

namespace {

int32_t saturating_add(int32_t a, int32_t b) {
    const int64_t sum = int64_t{a} + b;
    return int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

struct vote_outcome {
    bool ended;  // the voting stopped: no blend
    float last_change;
};

vote_outcome vote(lse_state &st, uint32_t selected, uint16_t k, bool face_mode, float t) {
    const uint16_t n = st.light_source_count;
    std::fill_n(st.vote_sums, n, 0);
    const float mw = k > 0 ? float(std::min<uint16_t>(k, 3)) : 1.0f;
    const float kinv = k > 0 ? 1.0f / float(k) : 1.0f;
    const float spread = 1.0f + 2.0f * std::sqrt(mw * mw * kinv);
    vote_outcome out{false, 0.0f};
    for (uint32_t q = 0; q < selected; ++q) {
        const lse_block &b = *st.blocks[q];
        const extremes s = search(b.score, n);
        const float smin = b.score[s.min], smax = b.score[s.max];
        if (!(smin < lse_valid_score_limit || smax < lse_valid_score_limit)) continue;
        // max(0, ln(smin / t)): log_above's, whose value is 0 where this one's
        // logarithm is 0 or below (or NaN, which the max drops too).
        const float log_score = log_above(smin, t);
        if (q == 0) st.reference_log_score = log_score;
        const float dl = log_score - st.reference_log_score;
        out.last_change = dl;
        const float ratio = smax / smin;
        const extremes el = search(b.elongation, n);
        const float wf = b.fill < 1e-4f ? 0.0f : std::max(0.0f, std::log2(b.fill) + 1.0f);
        const float ww =
            st.window_weights[std::min<uint32_t>(b.window_index, lse_window_limit - 1)];
        const float place = face_mode ? 0.25f / ww : ww;
        for (uint16_t i = 0; i < n; ++i) {
            if (st.candidate_votes[i] == 0) continue;
            const float la =
                std::max(0.0f, std::log2(b.minor_variance[i] / b.minor_variance[el.max]));
            const float e = std::exp(b.elongation[i] - b.elongation[el.min] + la);
            if (e < 1.0f) {
                out.ended = true;
                return out;
            }
            const float u = 1.0f + 0.1f * e, v = 1.0f + 0.1f * e * spread;
            const float cw = ratio >= v ? 1.0f : (ratio <= u ? 0.0f : (ratio - u) / (v - u));
            const float h = std::exp(std::min(0.0f, b.elongation[i] - 1.0f) - la - dl) * cw;
            const float score = b.score[i];
            float r = 1.0f;
            int32_t sign = 1;
            if (score > smin) {
                if (u * smin > score) {
                    r = (u * smin - score) / (u * smin - smin);
                } else {
                    r = std::fabs((u * smin - score) / score);
                    sign = -1;
                }
            }
            // Kept wide: a vote beyond 16 bits saturates instead of wrapping.
            const int32_t amount = zo::saturating_trunc<int32_t>(place * r * h * wf * 256.0f);
            st.vote_sums[i] = saturating_add(st.vote_sums[i], sign * amount);
        }
    }
    return out;
}

// The confidence of the vote and its blend into the weights; false when no
// vote is positive.
bool blend(lse_state &st, uint16_t *weights, uint32_t selected, float last_change) {
    const uint16_t n = st.light_source_count;
    double ppos = 0.0, nneg_sum = 0.0;
    uint32_t npos = 0, nneg = 0;
    for (uint16_t j = 0; j < n; ++j) {
        if (st.vote_sums[j] >= 0) ppos += st.vote_sums[j];
        if (st.vote_sums[j] > 0) ++npos;
        if (st.vote_sums[j] < 0) {
            ++nneg;
            nneg_sum -= st.vote_sums[j];
        }
    }
    double d = 0.0;
    for (uint16_t j = 0; j < n; ++j)
        if (st.vote_sums[j] > 0) d += std::fabs(st.vote_sums[j] / ppos - 1.0 / npos);
    const double s = selected;
    const double den = double(npos) - d >= 1.0 ? s * (double(npos) - d) : s;
    const double c = 0.1 * (ppos / den + nneg_sum / (s * std::max<uint32_t>(1, nneg))) /
                     ((double(st.reference_log_score) + 1.0) * (double(last_change) + 1.0));
    // A share: a negative change of scores would otherwise turn it negative.
    st.confidence = std::isnan(c) ? 0.0f : float(std::clamp(c, 0.0, 1.0));
    if (ppos == 0.0) return false;
    uint32_t sum = 0;
    for (uint16_t j = 0; j < n; ++j) {
        const int32_t share =
            zo::saturating_trunc<int32_t>(float(double(st.vote_sums[j]) * 256.0 / ppos + 0.5));
        st.vote_sums[j] = share;
        weights[j] =
            uint16_t(zo::saturating_trunc<int32_t>(float(weights[j]) * (1.0f - st.confidence) +
                                                   float(std::max(0, share)) * st.confidence));
        sum += weights[j];
    }
    atbx_normalize_lsc_weights(weights, n, 256, sum);
    return true;
}

}  // namespace

result_code lse_final_normalisation(uint16_t *weights, uint16_t n) {
    if (n == 0) return result_bad_data;
    uint32_t sum = 0;
    for (uint16_t i = 0; i < n; ++i) sum += weights[i];
    if (sum == 0) return result_bad_data;
    atbx_normalize_lsc_weights(weights, n, 256, sum);
    return result_ok;
}

result_code lse_rank_and_vote(lse_state &st, uint16_t *weights, uint16_t k, bool face_mode) {
    const uint16_t n = st.light_source_count;
    const uint32_t p_count = std::min(st.window_count, lse_window_limit);
    const float t = float(st.grid_width * st.grid_height / 24) * 2.5e-05f;
    // Small grids have no scale for the scores: nothing to rank.
    if (std::fabs(t) < 1e-4f || p_count == 0 || n == 0) return lse_final_normalisation(weights, n);
    uint32_t good = 0;
    for (uint32_t b = 0; b < p_count; ++b) {
        lse_block &block = *st.blocks[b];
        if (block.fill > 0.5f) {
            ++good;
            combine(st, block, t);
        }
        const extremes e = search(block.score, n);
        st.best_scores[b] = block.score[e.min];
        st.worst_scores[b] = block.score[e.max];
    }
    const uint32_t selected = lse_rank_windows(st, p_count, good, t);
    if (selected == 0) return lse_final_normalisation(weights, n);
    const vote_outcome o = vote(st, selected, k, face_mode, t);
    if (o.ended || !blend(st, weights, selected, o.last_change))
        return lse_final_normalisation(weights, n);
    return result_ok;
}
