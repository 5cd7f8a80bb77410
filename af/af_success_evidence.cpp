// Whether a continuous search measured the place it ends at as sharp.
//
// The fine pass takes its noise from the frames it holds at its start, each
// region's change with the change common to all regions divided out, and the
// common change beside it: the light's and the sensor's common noise move the
// summed samples, and every region's, frame by frame. One pair of frames
// shows one draw of it, so on a flat tail far from the subject a sum's
// samples may still bracket a top of that common noise alone. A side counts
// only where a place there reads lower by the margin of the measured noise
// and by five times the spread the same samples show over the frames taken
// at one place, whichever is larger.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "af/af_numeric.h"
#include "af/af_search.h"

namespace {

constexpr int32_t most_samples = af_sample_log::capacity;
static_assert(zo::af_ring_frames <= most_samples);

// The deviations a place must stand above its neighbours, as the fine pass
// asks of a peak.
constexpr double evidence_deviations = 5.0;

// Samples as places in lens order, the frames at one place averaged.
struct places {
    int64_t where[most_samples];
    int64_t value[most_samples];
    int32_t count = 0;
    double spread = 0.0;  // standard deviation over frames at one place; 0 unknown
};

places places_of(const int64_t *where, const int64_t *value, int32_t count) {
    places out;
    count = std::clamp<int32_t>(count, 0, most_samples);
    int64_t sum[most_samples];
    int32_t frames[most_samples];
    int32_t at[most_samples];
    for (int32_t i = 0; i < count; ++i) {
        int32_t k = 0;
        while (k < out.count && out.where[k] != where[i]) ++k;
        if (k == out.count) {
            out.where[k] = where[i];
            sum[k] = 0;
            frames[k] = 0;
            ++out.count;
        }
        sum[k] += value[i];
        ++frames[k];
        at[i] = k;
    }
    for (int32_t k = 0; k < out.count; ++k) out.value[k] = sum[k] / frames[k];
    double squares = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double d = static_cast<double>(value[i] - out.value[at[i]]);
        squares += d * d;
    }
    if (count > out.count) out.spread = std::sqrt(squares / (count - out.count));
    for (int32_t i = 1; i < out.count; ++i)
        for (int32_t j = i; j > 0 && out.where[j - 1] > out.where[j]; --j) {
            std::swap(out.where[j - 1], out.where[j]);
            std::swap(out.value[j - 1], out.value[j]);
        }
    return out;
}

// Going out from place t by step, the first place that differs from it by
// more than margin reads lower: places within the margin are one broad top.
bool falls_away(const places &pl, int32_t t, int32_t step, double margin) {
    for (int32_t k = t + step; k >= 0 && k < pl.count; k += step) {
        const double d = static_cast<double>(pl.value[k] - pl.value[t]);
        if (d < -margin) return true;
        if (d > margin) return false;
    }
    return false;
}

// Which sides of target the places show falling away beyond the margin:
// the place measured nearest target (within reach) must read lower, going
// out, before it reads higher. An end of the travel counts as a fall.
uint8_t sides_of(const places &pl, int64_t target, int64_t reach, int64_t span, double floor) {
    if (pl.count == 0) return 0;
    int32_t t = 0;
    for (int32_t k = 1; k < pl.count; ++k)
        if (std::llabs(pl.where[k] - target) < std::llabs(pl.where[t] - target)) t = k;
    if (std::llabs(pl.where[t] - target) > reach) return 0;
    const double margin = std::max(floor, evidence_deviations * pl.spread);
    const bool below = pl.where[t] <= 0 || falls_away(pl, t, -1, margin);
    const bool above = pl.where[t] >= span || falls_away(pl, t, 1, margin);
    return static_cast<uint8_t>((below ? zo::af_falls_below : 0) |
                                (above ? zo::af_falls_above : 0));
}

}  // namespace

namespace zo {

uint8_t af_sides_shown(const af_state &af, const int64_t *where, const int64_t *value,
                       int32_t count, int32_t target, double floor) {
    const af_search_state &s = af.search;
    // The pass's first two frames at its start measure the noise.
    if (s.pass != 2 || s.fine_samples < 2 || !where || !value) return 0;
    return sides_of(places_of(where, value, count), target, std::max(s.fine_step, 1),
                    lens_span(af.lens), floor);
}

uint8_t af_success_evidence(const af_state &af, int32_t target) {
    int64_t where[most_samples], value[most_samples];
    const af_sample_log &log = af.samples;
    const int32_t logged = std::clamp<int32_t>(log.count, 0, most_samples);
    for (int32_t i = 0; i < logged; ++i) {
        where[i] = log.position[i];
        value[i] = log.value[i];
    }
    uint8_t sides =
        af_sides_shown(af, where, value, logged, target, static_cast<double>(af_sample_margin(af)));
    const int32_t c = af.peak_state.chosen_region;
    if (c < 0 || c >= af_search_regions(af)) return sides;
    const af_region_statistics &rs = af.region_statistics;
    const int32_t frames = std::clamp<int32_t>(af.search.frames_in_search, 0, af_ring_frames);
    int64_t top = 0;
    for (int32_t a = 0; a < frames; ++a) {
        where[a] = af_ring_value(af, rs.position_ring, a, c);
        value[a] = af_ring_value(af, rs.fv1_ring, a, c);
        top = std::max(top, value[a]);
    }
    // The region's samples carry the change common to all regions as well.
    return static_cast<uint8_t>(
        sides |
        af_sides_shown(af, where, value, frames, target,
                       evidence_deviations * af_region_noise(af, static_cast<double>(top))));
}

}  // namespace zo
