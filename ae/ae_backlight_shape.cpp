// The shape of a backlit subject from the projections of its region: the
// hump across it and the narrower top along it.
#include <algorithm>
#include <cmath>

#include "ae/ae_backlight.h"
#include "ae/ae_ramp.h"

namespace zo {

namespace {

float mean_of(const int16_t *p, int32_t from, int32_t to) {  // inclusive; 0 when empty
    if (to < from) return 0.0f;
    int64_t sum = 0;
    for (int32_t i = from; i <= to; ++i) sum += p[i];
    return float(sum) / float(to - from + 1);
}

// up(Q / flank mean; 1.5, 1.7); a flank without entries passes.
float flank_score(float Q, int32_t from, int32_t to, const int16_t *p) {
    if (to < from) return 1.0f;
    const float m = mean_of(p, from, to);
    // A flank whose mean is zero passes too, which keeps the division defined.
    return m > 0.0f ? backlight_up(Q / m, 1.5f, 1.7f) : 1.0f;
}

}  // namespace

float backlight_up(float x, float a, float b) {
    return ae_ramp_weight(x, a, b);
}

// The falling edge is the rising ramp turned upside down. Both b and c belong to the plateau: with
// 0.05, 0.1, 0.35, 0.4 a value of 0.35 still scores 1.
float backlight_trap(float x, float a, float b, float c, float d) {
    if (x < b) return backlight_up(x, a, b);
    if (x <= c) return 1.0f;
    return 1.0f - backlight_up(x, c, d);
}

// Finds the longest run clearly above the mean, trims its edges, walks outwards over the flanks
// and multiplies the scores, so one zero factor rejects the hump. The caller passes the other
// axis's length as a, the most an entry of p can count.
backlight_bounds ae_backlight_profile_bounds(const int16_t *p, int32_t n, int32_t a) {
    backlight_bounds none{0.0f, 0, 0, 0, 0};
    if (n < 1 || a < 1) return none;
    int32_t e = -1, E = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (p[i] == 0) continue;
        if (e < 0) e = i;
        E = i;
    }
    if (e < 0) return none;
    // Zeros inside the occupied range e..E lower the mean, those outside do not. With a = 100 and
    // f = 20.5 the threshold T is 23, so an entry needs at least 24.
    const float f = mean_of(p, e, E);
    const int32_t T = int32_t(f + 0.03f * float(a));

    const int32_t min_run = int32_t(0.08f * float(n - 1));
    int32_t j = -1, q = -1;
    for (int32_t i = e; i <= E;) {
        if (p[i] <= T) {
            ++i;
            continue;
        }
        int32_t end = i;
        while (end + 1 <= E && p[end + 1] > T) ++end;
        // The strict comparison keeps the first of equally long runs.
        if (end - i + 1 >= min_run && (j < 0 || end - i > q - j)) {
            j = i;
            q = end;
        }
        i = end + 1;
    }
    if (j < 0 || q == j) return none;

    // Entries are compared with the run's original end values, not the moving ones: 30 28 30 35 is
    // trimmed to start at the second 30. A flat run collapses to one entry and is rejected below.
    const int16_t first_value = p[j], last_value = p[q];
    while (j < q && p[j + 1] <= first_value) ++j;
    while (q > j && p[q - 1] <= last_value) --q;
    if (j >= q) return none;
    if (!(e < j && q < E)) return none;

    const int32_t A8 = int32_t(0.08f * float(a));
    // A flank may rise by 8% of a over its lowest value so far: with a = 100 and low = 12, a 20
    // continues it and a 21 ends it.
    int32_t k = j;
    int32_t low = p[j];
    while (k > e && p[k - 1] <= low + A8) {
        --k;
        low = std::min<int32_t>(low, p[k]);
    }
    int32_t l = q;
    low = p[q];
    while (l < E && p[l + 1] <= low + A8) {
        ++l;
        low = std::min<int32_t>(low, p[l]);
    }

    const int32_t w = q - j + 1;
    const float D = float(*std::max_element(p + j, p + q + 1)) - f;
    const float half = float(q - j) / 2.0f;
    const float Q = q == j + 1 ? 0.0f : mean_of(p, j + 1, q - 1);
    const float fn = float(n);
    float score = backlight_trap(float(w) / float(std::max(a, n)), 0.05f, 0.1f, 0.35f, 0.4f);
    score *= backlight_trap(float(j - k + 1) / fn, 0.02f, 0.05f, 0.45f, 0.5f);
    score *= backlight_trap(float(l - q + 1) / fn, 0.02f, 0.05f, 0.45f, 0.5f);
    score *=
        backlight_trap(float((j - k + 1) + (l - q + 1)) / float(w), 0.15f, 0.25f, 2.85f, 3.35f);
    // A hump no higher than the mean has no height to measure against.
    score *= D > 0.0f ? 1.0f - backlight_up(half / D, 0.8f, 0.9f) : 0.0f;
    score *= backlight_up(Q / float(a), 0.4f, 0.5f);
    score *= flank_score(Q, k, j - 1, p) * flank_score(Q, q + 1, l, p);
    // A positive score implies D > 0, and j < q gives half > 0, so the divisions below are
    // defined.
    if (score > 0.0f) {
        const float centre = float(j + q) / 2.0f;
        float S = 0.0f;
        for (int32_t m = j; m <= q; ++m) {
            const float x = float(m) - centre;
            // X is a half ellipse over the hump, 0 at its ends and D at its centre; the max
            // absorbs rounding at the ends.
            const float X = D * std::sqrt(std::max(0.0f, 1.0f - x * x / (half * half)));
            const float delta = float(p[m]) - f - X;
            // Only shortfalls below the ellipse count, weighted from 0 at the ends to 2 at the
            // centre: 5 short at the centre adds 2 x 25 = 50.
            if (delta < 0.0f) S += 2.0f * X / D * delta * delta;
        }
        score *= 1.0f - backlight_up(S / float(w), 7.5f, 8.0f);
    }
    // Bounds and width are returned even with a score of 0, so the caller still fills its box from
    // them.
    return {score, j, q, w, l - k + 1};
}

backlight_shape ae_backlight_profile_shape(const int16_t *p, int32_t n, int32_t a, bool reverse) {
    backlight_shape none{0.0f, 0, 0, 0};
    if (n < 2) return none;
    const int32_t A8 = int32_t(0.08f * float(a));
    const float A4 = 0.04f * float(a);
    const int32_t Z = int32_t(0.8f * float(n));
    int32_t s = -1, z = 0, h = 0, b = 0;
    float r = 0.0f, u = 0.0f;
    if (!reverse) {
        for (int32_t i = 0; i < n && s < 0; ++i)
            if (p[i] > A8) s = i;
        if (s < 0) return none;
        const float mu = mean_of(p, s, n - 1);
        z = 0;
        // Seen from the far end, z is the nearest entry below the mean, so everything beyond it is
        // at least as wide as the mean.
        for (int32_t i = n - 1; i >= s; --i)
            if (float(p[i]) < mu) {
                z = i;
                break;
            }
        if (z < Z) {
            // Moves the split to just before the first clear widening: with p[z] = 30 and A4 = 4,
            // following entries 31, 32, 35 put z on the 32.
            for (int32_t i = z + 1; i < n; ++i)
                if (float(p[i]) >= float(p[z]) + A4) {
                    z = i - 1;
                    break;
                }
        }
        if (z <= s) return none;
        h = z - s + 1;
        r = mean_of(p, s, z);
        b = n - z;
        u = mean_of(p, z, n - 1);
    } else {
        // The search runs from the other end here, so s is the high index and z the low one.
        for (int32_t i = n - 1; i >= 0 && s < 0; --i)
            if (p[i] > A8) s = i;
        if (s < 0) return none;
        const float mu = mean_of(p, 0, s);
        z = n - 1;
        for (int32_t i = 0; i < n; ++i)
            if (float(p[i]) < mu) {
                z = i;
                break;
            }
        if ((n - 1) - z < Z) {
            for (int32_t i = z - 1; i >= 1; --i)
                if (float(p[i]) >= float(p[z]) + A4) {
                    z = i + 1;
                    break;
                }
        }
        if (z >= s) return none;
        h = s - z + 1;
        r = mean_of(p, z, s);
        b = z;
        u = mean_of(p, 0, z);
    }
    const float o = float(b) / float(h);
    // The longer the lower part, the wider it must be against the top: o = 0.5 gives m = 0.18, so
    // u / r is ramped from 1.43 to 1.48 instead of 1.25 to 1.3.
    const float m = 0.36f * std::clamp((o - 0.35f) / 0.3f, 0.0f, 1.0f);
    float score = backlight_up(float(s) / float(n - 1), 0.0f, 0.05f);
    score *= backlight_up(float(h) / float(n), 0.25f, 0.35f);
    score *= backlight_trap(o, 0.05f, 0.15f, 1.15f, 1.3f);
    score *= r > 0.0f ? backlight_up(u / r, 1.25f + m, 1.3f + m) : 0.0f;
    return {score, s, z, h};
}

float ae_backlight_mask_projections(const uint8_t *mask, uint32_t W, uint32_t H,
                                    uint32_t orientation, int16_t *rows, int16_t *cols,
                                    int32_t box[4]) {
    box[0] = box[1] = box[2] = box[3] = 0;
    std::fill(rows, rows + H, int16_t{0});
    std::fill(cols, cols + W, int16_t{0});
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            if (mask[y * W + x]) {
                ++rows[y];
                ++cols[x];
            }
    const bool sideways = orientation == 2 || orientation == 4;
    const bool reverse = orientation == 3 || orientation == 4;
    const int32_t w = int32_t(W), h = int32_t(H);
    // Across: x (or y when sideways); along: the other axis.
    const backlight_bounds across = sideways ? ae_backlight_profile_bounds(rows, h, w)
                                             : ae_backlight_profile_bounds(cols, w, h);
    const backlight_shape along = sideways ? ae_backlight_profile_shape(cols, w, h, reverse)
                                           : ae_backlight_profile_shape(rows, h, w, reverse);
    const int a0 = sideways ? 1 : 0, a1 = sideways ? 3 : 2;  // across: first, last
    const int l0 = sideways ? 0 : 1, l1 = sideways ? 2 : 3;  // along: low, high end
    if (across.width > 0) {
        box[a0] = across.first;
        box[a1] = across.last;
    }
    if (along.top > 0) {
        // Reversed, the start is the higher index: start 80 and split 30 give 30 as the low end
        // and 80 as the high one. The box spans the narrow top only, not the wider part.
        box[reverse ? l1 : l0] = along.start;
        box[reverse ? l0 : l1] = along.split;
    }
    float e = 0.0f;
    if (across.score > 0.0f && along.score > 0.0f && across.width != 0 && across.span != 0)
        e = backlight_up(float(along.top) / float(across.width), 0.9f, 1.0f) *
            backlight_up(float(along.top) / float(across.span), 0.2f, 0.3f);
    return across.score * along.score * e;
}

}  // namespace zo
