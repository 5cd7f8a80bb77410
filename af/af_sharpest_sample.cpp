// The sharpest sample a search has measured. The sweep decisions read the
// regions' rises, falls and in-focus classes, which near the top of a focus
// curve say little (both filters hardly change there); the samples
// themselves still say where the lens saw the scene sharpest, and once they
// fell on both sides of it the peak lies there.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "af/af_numeric.h"
#include "af/af_search.h"

namespace zo {

void af_log_sample(af_state &af, int32_t p) {
    af_sample_log &log = af.samples;
    const int32_t n = af_search_regions(af);
    int64_t sum = 0;
    for (int32_t r = 0; r < n; ++r) sum += af.region_statistics.fv1[r];
    const int32_t slot = log.next % af_sample_log::capacity;
    log.position[slot] = p;
    log.value[slot] = sum;
    log.next = static_cast<uint8_t>((slot + 1) % af_sample_log::capacity);
    if (log.count < af_sample_log::capacity) ++log.count;
}

af_sharpest af_sharpest_sample(const af_state &af, int64_t margin) {
    const af_sample_log &log = af.samples;
    const int32_t count = std::min<int32_t>(log.count, af_sample_log::capacity);
    af_sharpest out;
    if (count == 0) return out;
    // Frames taken at one lens position measure one place of the curve: their
    // mean stands for it. The largest of several noisy frames is no sharper
    // place, only a luckier draw.
    int64_t mean[af_sample_log::capacity];
    for (int32_t i = 0; i < count; ++i) {
        int64_t sum = 0, n = 0;
        for (int32_t j = 0; j < count; ++j)
            if (log.position[j] == log.position[i]) {
                sum += log.value[j];
                ++n;
            }
        mean[i] = sum / n;
    }
    // Each place once, in the order the search first came to it.
    int64_t place_value[af_sample_log::capacity];
    int64_t place[af_sample_log::capacity];
    int32_t places = 0;
    for (int32_t i = 0; i < count; ++i) {
        bool seen = false;
        for (int32_t j = 0; j < places && !seen; ++j) seen = place[j] == log.position[i];
        if (seen) continue;
        place[places] = log.position[i];
        place_value[places++] = mean[i];
    }
    out = af_top_of_samples(place_value, place, places, static_cast<double>(margin));
    out.vertex = out.position;
    if (!out.bracketed) return out;
    // The nearest sample on each side: the closest place the curve's top.
    int32_t left = -1, right = -1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = log.position[i];
        if (x < out.position && (left < 0 || x > log.position[left])) left = i;
        if (x > out.position && (right < 0 || x < log.position[right])) right = i;
    }
    // The parabola through the three places the peak between the samples
    // around the sharpest one. Far samples on a curve's tails bend it less
    // than its top does: the vertex moves no more than the fine pass would
    // place it.
    const int64_t x0 = log.position[left], x2 = log.position[right];
    const int64_t reach = af_fine_step_of(af.search.coarse_step);
    const int64_t vertex =
        af_parabola_vertex(x0, mean[left], out.position, out.value, x2, mean[right]);
    const int64_t lowest = std::max(out.position - reach, out.position - (out.position - x0) / 2);
    const int64_t highest = std::min(out.position + reach, out.position + (x2 - out.position) / 2);
    out.vertex = static_cast<int32_t>(std::clamp(vertex, lowest, highest));
    out.crowded = 2 * std::min(out.position - x0, x2 - out.position) < reach;
    return out;
}

af_sharpest af_top_of_samples(const int64_t *value, const int64_t *where, int32_t count,
                              double margin) {
    af_sharpest out;
    if (count <= 0) return out;
    int32_t top = 0;
    for (int32_t i = 1; i < count; ++i)
        if (value[i] > value[top]) top = i;
    out.position = static_cast<int32_t>(where[top]);
    out.value = value[top];
    // Beyond the margin on both sides: the peak is bracketed.
    bool below = false, above = false;
    double weight = 0.0, moment = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double excess = static_cast<double>(value[i] - value[top]) + margin;
        if (excess >= 0.0) {
            weight += excess;
            moment += excess * static_cast<double>(where[i]);
            continue;
        }
        below = below || where[i] < where[top];
        above = above || where[i] > where[top];
    }
    out.bracketed = below && above;
    out.middle =
        out.bracketed && weight > 0.0 ? saturate_i32(std::round(moment / weight)) : out.position;
    out.vertex = out.middle;
    return out;
}

int32_t af_parabola_vertex(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    const double d0 = static_cast<double>(x0 - x1), d2 = static_cast<double>(x2 - x1);
    const double a0 = static_cast<double>(y0 - y1), a2 = static_cast<double>(y2 - y1);
    // y - y1 = b·dx + c·dx² through both outer samples.
    const double den = d0 * d2 * (d2 - d0);
    if (den == 0.0) return static_cast<int32_t>(x1);
    const double c = (a2 * d0 - a0 * d2) / den;
    const double b = (a0 * d2 * d2 - a2 * d0 * d0) / den;
    if (c >= 0.0) return static_cast<int32_t>(x1);
    return saturate_i32(std::round(static_cast<double>(x1) - b / (2.0 * c)));
}

int64_t af_sample_margin(const af_state &af) {
    // Five standard deviations of the sum, as the fine pass asks of a peak:
    // the regions' own noise adds up as independent draws, the change common
    // to all of them in step with the summed value.
    const double n = std::max(af_search_regions(af), 1);
    const af_sample_log &log = af.samples;
    int64_t top = 0;
    for (int32_t i = 0; i < std::clamp<int32_t>(log.count, 0, af_sample_log::capacity); ++i)
        top = std::max(top, log.value[i]);
    const double own = std::sqrt(n) * std::max(af.search.fine_noise, 0);
    const double common = af.search.fine_common_noise / 65536.0 * static_cast<double>(top);
    return static_cast<int64_t>(5.0 * std::sqrt(own * own + common * common));
}

int32_t af_toward_sharpest(const af_state &af, int32_t target) {
    const af_sharpest top = af_sharpest_sample(af, af_sample_margin(af));
    // The fine pass starts two fine steps beyond its target and crosses it.
    const int64_t reach = 2 * int64_t{af_fine_step_of(af.search.coarse_step)};
    if (!top.bracketed || std::llabs(int64_t{top.position} - target) <= reach) return target;
    return top.position;
}

namespace {

// The region that swung most over the search stands for the samples in the
// fine pass.
int32_t widest_swing(const af_state &af) {
    const int32_t n = af_search_regions(af);
    int32_t best = -1;
    int64_t swing = -1;
    for (int32_t r = 0; r < n; ++r) {
        const int64_t d = int64_t{af.snapshots.search_max1[r]} - af.snapshots.search_min1[r];
        if (d > swing) {
            swing = d;
            best = r;
        }
    }
    return best;
}

}  // namespace

bool af_refine_at_sharpest(af_state &af, int32_t p) {
    if (af.frame_use == af_use_video || af.samples.rescued || af.search.pass == 2) return false;
    const af_sharpest top = af_sharpest_sample(af, af_sample_margin(af));
    if (!top.bracketed) return false;
    const int32_t c = widest_swing(af);
    if (c < 0) return false;
    af.samples.rescued = 1;
    af.search.stopped = 0;
    af.search.concluded = 0;
    af.peak_state.chosen_region = c;
    af_start_second_pass(af, p, top.position);
    return true;
}

}  // namespace zo
