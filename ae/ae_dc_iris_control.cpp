// Automatic DC-iris control: predicts the luminance a lag ahead, learns how
// strongly each position moves it, and turns the distance to the target into
// a new position between the close and open limits.
#include <algorithm>
#include <cmath>

#include "ae/ae_dc_iris.h"
#include "analysis/frame_view.h"
#include "toolkit/matrix_lu.h"
#include "toolkit/matrix_product.h"

namespace {

using zo::dc_iris_confidence;
using zo::dc_iris_response;

constexpr uint64_t learn_hold_us = 2000000;
constexpr uint64_t open_hold_us = 500000;

// Ring slot d calls back from e; the difference is negative near the start.
int32_t ring_slot(int32_t e, int32_t back) {
    return ((e - back) % dc_iris_ring_slots + dc_iris_ring_slots) % dc_iris_ring_slots;
}

bool held_for(const dc_iris_state &st, uint64_t now, uint64_t us) {
    return now - st.command_time >= us;
}

// Least-squares slope through the previous level (x = 0) and the current one
// (x = 1); false when a matrix operation fails. The design never changes, so
// the inverse of its normal matrix is formed once per controller and kept in
// the second work matrix (all zero until then): the factorisation takes its
// scratch from the heap, which a frame must not.
bool fitted_slope(dc_iris_state &st, float previous, float current, float &slope) {
    constexpr int32_t col = int32_t(sizeof(float)), row = 2 * col;  // strides in bytes
    const float design[2][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}};
    float(&at)[2][2] = st.fit[0];
    float(&inv)[2][2] = st.fit[1];
    float pinv[2][2]{};
    if (transpose_m(&design[0][0], row, col, 2, 2, &at[0][0], row, col) != result_ok) return false;
    const bool formed =
        inv[0][0] != 0.0f || inv[0][1] != 0.0f || inv[1][0] != 0.0f || inv[1][1] != 0.0f;
    if (!formed) {
        float ata[2][2]{};
        int32_t pivots[2]{};
        if (mul_mm(&at[0][0], row, col, 2, 2, &design[0][0], row, col, 2, 2, &ata[0][0], row,
                   col) != result_ok)
            return false;
        // The inverse is written only once it exists.
        if (invert_m(&ata[0][0], row, col, pivots, &inv[0][0], row, col, 2) != result_ok)
            return false;
    }
    if (mul_mm(&inv[0][0], row, col, 2, 2, &at[0][0], row, col, 2, 2, &pinv[0][0], row, col) !=
        result_ok)
        return false;
    slope = pinv[0][0] * previous + pinv[0][1] * current;
    return std::isfinite(slope);
}

// A learned observation at q: the extreme value replaces a window end it
// outdoes, otherwise the observation joins the confidence-weighted mean.
bool learn_at(dc_iris_state &st, int32_t q, float s, int32_t window_end, bool lower) {
    float *r = dc_iris_response(st, q);
    uint8_t *c = dc_iris_confidence(st, q);
    if (!r || !c) return false;
    const bool beyond = lower ? s < *r : s > *r;
    if (q == window_end && beyond && *c > 0)
        *r = s;
    else
        *r = (float(*c) * *r + s) / float(*c + 1);
    *c = uint8_t(std::min(10, *c + 1));
    zo::dc_iris_adjust_search_window(st, q);
    return true;
}

float response_or(dc_iris_state &st, int32_t position, float fallback) {
    const float *r = dc_iris_response(st, position);
    return r ? *r : fallback;
}

// Learns the response window's edges from the slope s at position q; true after
// a learned update at the window centre.
bool learn(dc_iris_state &st, int32_t q, float s, uint64_t now) {
    bool centre = false;
    const int32_t s_pos = st.start_position;
    if (q < st.window_mid) {
        if (s <= -1.0f) {
            learn_at(st, q, s, st.window_low, true);
        } else if (st.last_learned != 0 && q >= st.last_learned && st.command_time != 0 &&
                   held_for(st, now, learn_hold_us)) {
            st.window_low = std::max(st.window_low - 2, s_pos - 80);
            st.window_low_value = response_or(st, st.window_low, st.window_low_value);
            st.window_low_count = std::max(0, st.window_low_count - 1);
            st.window_mid = std::min(st.window_mid, st.window_low + 40);
            st.window_high = std::min(st.window_high, st.window_mid + 100);
        }
    } else if (q > st.window_mid) {
        if (s >= 1.0f || q != st.open_limit) {
            learn_at(st, q, s, st.window_high, false);
        } else if (st.last_learned != 0 && st.last_learned >= q) {
            st.window_high = std::min(st.window_high + 2, s_pos + 150);
            st.window_high_value = response_or(st, st.window_high, st.window_high_value);
            st.window_high_count = st.window_high_count > 0 ? st.window_high_count - 1 : 0;
            st.window_mid = std::max(st.window_mid, st.window_high - 100);
            st.window_low = std::max(st.window_low, st.window_mid - 40);
        }
    } else if (st.last_learned != 0) {
        float *r = dc_iris_response(st, q);
        uint8_t *c = dc_iris_confidence(st, q);
        if (r && c) {
            *r = (float(*c) * *r + s) / float(*c + 1);
            *c = uint8_t(std::min(10, *c + 1));
            zo::dc_iris_adjust_search_window(st, q);
            centre = true;
        }
        if (std::fabs(s) <= 0.1f && held_for(st, now, learn_hold_us))
            st.window_mid_count = std::min(10, st.window_mid_count + 1);
    }
    st.last_learned = q;
    st.open_limit = st.window_high;
    st.close_limit = st.window_low;
    st.neutral_position = st.window_mid;
    return centre;
}

void opening_rule(dc_iris_state &st) {
    const int32_t p = st.neutral_position;
    st.open_limit =
        std::min(st.window_high, std::min(std::max(st.open_limit + 72, p + 5), p + 150));
}

// The open and close limits from the luminance slope.
void limit(dc_iris_state &st, int32_t q, float s, bool centre_learned, uint64_t now) {
    const int32_t p = st.neutral_position;
    const bool open_hold = held_for(st, now, open_hold_us);
    if (s < -5.0f && !centre_learned) {
        if (q < p - 10)
            st.close_limit = int32_t((-5.0f - s) / (-s) * float(p - 15 - q) + float(q));
        else if (open_hold && p < q)
            opening_rule(st);
    } else if (s > 5.0f) {
        if (p < q) st.open_limit = int32_t(float(p + 5) + float(q - (p + 5)) * 5.0f / s);
    } else if (open_hold && p < q && s < 0.1f) {
        opening_rule(st);
    }
}

// The position for the level w against the target t: from open_limit 15 below
// the target to close_limit 25 above it.
int32_t position_for(const dc_iris_state &st, float w, float t) {
    const float p = float(st.neutral_position);
    const float open = float(st.open_limit), close = float(st.close_limit);
    float x = p;
    if (w < t)
        x = w <= t - 15.0f ? open : open + (w - (t - 15.0f)) / 15.0f * (p - open);
    else if (w > t)
        x = w >= t + 25.0f ? close : p + (w - t) / 25.0f * (close - p);
    return int32_t(x);
}

}  // namespace

extern "C" result_code calculate_dc_aperture(dc_iris_state *st, atbx_frame *frame, uint32_t command,
                                             aperture_result *aperture, float target_level,
                                             float current_level) {
    return zo::dc_iris_aperture(st, zo::frame_view(frame), command, aperture, target_level,
                                current_level);
}

result_code zo::dc_iris_aperture(dc_iris_state *st, const frame_view &frame, uint32_t command,
                                 aperture_result *aperture, float target_level,
                                 float current_level) {
    if (command > 3 || !st || !aperture) return result_bad_argument;
    if (command != 0) return dc_iris_set_command(st, frame, aperture, int32_t(command));
    const uint64_t now = frame ? frame.timestamp_us() : st->command_time;

    const int32_t e = std::clamp(st->ring_index, 0, dc_iris_ring_slots - 1);
    const int32_t lag = std::clamp(st->lag, 0, dc_iris_ring_slots - 2);
    st->level_ring[e] = current_level;
    const int64_t p = st->neutral_position;
    const int64_t m = int32_t(st->position_ring[ring_slot(e, lag + 1)]);
    const int64_t k = int32_t(st->position_ring[ring_slot(e, lag)]);
    const bool same_side =
        (m > p && k > p) || (m < p && k < p && m > 0 && k > 0) || (m == p && k == p);

    float w = current_level;
    float slope = 0.0f;
    if ((k >= p || k >= 1) && same_side &&
        fitted_slope(*st, st->level_ring[ring_slot(e, 1)], current_level, slope)) {
        w = st->level_ring[ring_slot(e, 1)] + float(lag + 1) * slope;
        const int32_t q = int32_t(m);
        const bool centre = st->response ? learn(*st, q, slope, now) : false;
        limit(*st, q, slope, centre, now);
    }

    const int32_t next = position_for(*st, w, target_level);
    if (next != aperture->iris_position) {
        const bool held_open =
            aperture->iris_position == st->max_position && next >= st->open_limit;
        if (!held_open) {
            if (next > aperture->iris_position && aperture->iris_position < st->open_limit - 4)
                st->command_time = frame ? frame.timestamp_us() : st->command_time;
            aperture->iris_position = next;
        }
    }
    st->position_ring[e] = uint32_t(aperture->iris_position);
    st->ring_index = (e + 1) % dc_iris_ring_slots;
    return result_ok;
}
