// The search window around the position at which the luminance holds still:
// after each learned update the learned table is smoothed toward straight
// lines and the window centre follows the response's zero crossing.
#include <algorithm>
#include <cmath>

#include "ae/ae_dc_iris.h"

namespace zo {
namespace {

// Blends every learned position of [from, to] toward the line from its anchor
// to the fixed end; the anchor moves to a position more confident than it
// (and than floor, the confidence the anchor must beat besides its own).
void smooth_toward(dc_iris_state &st, int32_t from, int32_t to, int32_t anchor, int32_t end,
                   const uint8_t *floor) {
    const float *r_end = dc_iris_response(st, end);
    if (!r_end || !dc_iris_response(st, anchor)) return;
    int32_t a = anchor;
    for (int32_t i = from; i <= to; ++i) {
        float *r = dc_iris_response(st, i);
        uint8_t *c = dc_iris_confidence(st, i);
        if (!r || !c) continue;
        const uint8_t beat = std::max(floor ? *floor : uint8_t(0), *dc_iris_confidence(st, a));
        if (*c > beat) a = i;
        const float ra = *dc_iris_response(st, a);
        const float v =
            (i == a || end == a) ? ra : ra + (*r_end - ra) * float(i - a) / float(end - a);
        *r = (float(*c) * *r + v) / float(*c + 1);
        *c = uint8_t(std::min(10, *c + 1));
    }
}

}  // namespace

void dc_iris_adjust_search_window(dc_iris_state &st, int32_t q) {
    if (st.learned_min < 0) {
        st.learned_min = st.learned_max = q;
    } else {
        st.learned_min = std::min(st.learned_min, q);
        st.learned_max = std::max(st.learned_max, q);
    }
    // Smoothing runs between learned positions only: before the first
    // update there is no last position to anchor on.
    if (st.last_learned != 0) {
        const int32_t ll = st.last_learned;
        smooth_toward(st, ll + 1, st.learned_max, ll, st.learned_max, nullptr);
        smooth_toward(st, st.learned_min, ll - 1, st.learned_min, ll, dc_iris_confidence(st, ll));
    }

    const float *low = dc_iris_response(st, st.window_low);
    const float *high = dc_iris_response(st, st.window_high);
    if (!low || !high || *low * *high >= 0.0f) return;

    float running = std::fabs(*low);
    int32_t z = st.window_mid;
    for (int32_t i = st.window_low + 1; i <= st.window_high; ++i) {
        const float *r = dc_iris_response(st, i);
        if (r && std::fabs(*r) < running) {
            running = std::fabs(*r);
            z = i;
        }
    }
    const uint8_t *cz = dc_iris_confidence(st, z);
    const float w = st.window_mid_count > 5 ? float(st.window_mid_count) : (cz ? float(*cz) : 0.0f);
    const float centre = (float(z) + w * float(st.window_mid)) / (w + 1.0f);
    const int32_t x = int32_t(centre);
    if (std::abs(x - st.window_mid) < 2) return;

    const int32_t s = st.start_position;
    auto value_at = [&](int32_t p, float fallback) {
        const float *r = dc_iris_response(st, p);
        return r ? *r : fallback;
    };
    st.window_mid_value = value_at(x, st.window_mid_value);
    st.window_mid_count = std::min(20, st.window_mid_count + 1);
    st.window_low = std::max(std::max(x - 40, st.window_low), s - 80);
    st.window_low_value = value_at(st.window_low, st.window_low_value);
    st.window_low_count = std::min(19, st.window_low_count) + 1;
    st.window_high = std::min(std::min(x + 100, st.window_high), s + 150);
    st.window_high_value = value_at(st.window_high, st.window_high_value);
    st.window_high_count = std::min(19u, st.window_high_count) + 1;
    st.window_mid = std::min(st.window_high - 10, std::max(st.window_low + 15, x));
}

}  // namespace zo
