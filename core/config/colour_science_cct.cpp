// CIE 1931 xy to correlated colour temperature.
#include <array>
#include <cmath>
#include <span>

#include "core/config/colour_science.h"
#include "core/config/colour_science_internal.h"

namespace {

using zo::isotemperature_row;

// The norm is worked out at compile time with each line, so xy_to_cct needs no square root per
// line at run time.
constexpr isotemperature_row row(float mired, float u, float v, float t) {
    // constexpr has no sqrt: Newton's iteration on 1 + t^2 converges in a
    // few dozen steps for the slopes of the table (|t| < 120).
    double s = 1.0 + static_cast<double>(t) * t;
    // The start lies at or above the root, since s is at least 1, and the iteration descends from
    // there. The steepest line, t = -116.45, starts at about 13562 and roughly halves until it
    // nears 116.45, well within the 64 steps.
    double r = s > 1.0 ? s : 1.0;
    for (int i = 0; i < 64; ++i) r = 0.5 * (r + s / r);
    return {mired, u, v, t, static_cast<float>(1.0 / r)};
}

// Robertson's isotemperature lines (1968).
constexpr std::array<isotemperature_row, 31> robertson = {{
    row(0.0f, 0.18006f, 0.26352f, -0.24341f),   row(10.0f, 0.18066f, 0.26589f, -0.25479f),
    row(20.0f, 0.18133f, 0.26846f, -0.26876f),  row(30.0f, 0.18208f, 0.27119f, -0.28539f),
    row(40.0f, 0.18293f, 0.27407f, -0.30470f),  row(50.0f, 0.18388f, 0.27709f, -0.32675f),
    row(60.0f, 0.18494f, 0.28021f, -0.35156f),  row(70.0f, 0.18611f, 0.28342f, -0.37915f),
    row(80.0f, 0.18740f, 0.28668f, -0.40955f),  row(90.0f, 0.18880f, 0.28997f, -0.44278f),
    row(100.0f, 0.19032f, 0.29326f, -0.47888f), row(125.0f, 0.19462f, 0.30141f, -0.58204f),
    row(150.0f, 0.19962f, 0.30921f, -0.70471f), row(175.0f, 0.20525f, 0.31647f, -0.84901f),
    row(200.0f, 0.21142f, 0.32312f, -1.0182f),  row(225.0f, 0.21807f, 0.32909f, -1.2168f),
    row(250.0f, 0.22511f, 0.33439f, -1.4512f),  row(275.0f, 0.23247f, 0.33904f, -1.7298f),
    row(300.0f, 0.24010f, 0.34308f, -2.0637f),  row(325.0f, 0.24792f, 0.34655f, -2.4681f),
    row(350.0f, 0.25591f, 0.34951f, -2.9641f),  row(375.0f, 0.26400f, 0.35200f, -3.5814f),
    row(400.0f, 0.27218f, 0.35407f, -4.3633f),  row(425.0f, 0.28039f, 0.35577f, -5.3762f),
    row(450.0f, 0.28863f, 0.35714f, -6.7262f),  row(475.0f, 0.29685f, 0.35823f, -8.5955f),
    row(500.0f, 0.30505f, 0.35907f, -11.324f),  row(525.0f, 0.31320f, 0.35968f, -15.628f),
    row(550.0f, 0.32129f, 0.36011f, -23.325f),  row(575.0f, 0.32931f, 0.36038f, -40.770f),
    row(600.0f, 0.33724f, 0.36051f, -116.45f),
}};

constexpr uint32_t cct_beyond_first_line = 100000;
constexpr uint32_t cct_beyond_last_line = 1667;

}  // namespace

// The view refers to a constant of static lifetime, so callers may keep it and need no copy.
std::span<const zo::isotemperature_row> zo::robertson_table() {
    return robertson;
}

// Walks the lines from hot to cool while the point stays on their cooler side (distance not
// negative), then interpolates in mired between the last line passed and the first one not passed.
// For x = 0.3127, y = 0.3290 the sign changes between 150 and 175 mired, about 15 % of the way,
// which gives some 153.8 mired or roughly 6500 K.
extern "C" uint32_t xy_to_cct(float x, float y) {
    const float denominator = -x + 6.0f * y + 1.5f;
    const float u = 2.0f * x / denominator;
    const float v = 3.0f * y / denominator;
    // A zero denominator, as for x = 1.5 and y = 0, ends here instead of spreading infinities or
    // NaN into the walk.
    if (!std::isfinite(u) || !std::isfinite(v)) return 0;
    auto distance = [&](const isotemperature_row &r) { return (v - r.v) - r.t * (u - r.u); };
    float previous = distance(robertson[0]);
    if (previous < 0.0f) return cct_beyond_first_line;
    for (size_t i = 1; i < robertson.size(); ++i) {
        const float current = distance(robertson[i]);
        if (current < 0.0f) {
            // The norm turns the offset along v into a perpendicular distance. Because current is
            // negative, g is the sum of both distances and h / g lies between 0 and 1.
            const float h = previous * robertson[i - 1].norm;
            const float g = h - current * robertson[i].norm;
            // Near a crossing of the two lines both distances vanish and their quotient would be
            // noise.
            if (std::fabs(g) < 1e-4f) return 0;
            const float mired =
                robertson[i - 1].mired + (robertson[i].mired - robertson[i - 1].mired) * h / g;
            // On the 0-mired line itself: as hot as the table reaches.
            if (!(mired > 0.0f)) return cct_beyond_first_line;
            return zo::truncate_to_u32(1e6f / mired + 0.5f);
        }
        previous = current;
    }
    return cct_beyond_last_line;
}

// n is the inverse slope of the line from (0.3320, 0.1858) to the point, and the cubic in n is
// evaluated by Horner's scheme. x = 0.3127, y = 0.3290 gives n of about -0.135 and a result near
// 6505.
extern "C" uint32_t xy_to_cct_fast(float x, float y) {
    if (y == 0.1858f) return 0;
    const float n = (x - 0.3320f) / (y - 0.1858f);
    return zo::truncate_to_u32(5520.33f - n * ((449.0f * n - 3525.0f) * n + 6823.3f));
}
