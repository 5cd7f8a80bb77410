// What successful searches teach about the focus range: the final lens
// positions (weighted toward the infinity end), the learned base range moved
// by that evidence and by the bin lists, the infinity estimate that follows
// it, and the class-1 percentile estimates of the two ends.
#include <algorithm>
#include <cmath>
#include <limits>

#include "af/af_lens_model.h"
#include "af/af_numeric.h"
#include "af/af_search.h"
#include "af/af_self_calibration.h"

namespace zo {

namespace {

// Bits for what a range update moved. The first two concern the far end, and
// af_calibrate_after_success() tests them together as 3 to decide whether the infinity estimate
// must follow.
constexpr uint32_t flag_start_to_far = 1;
constexpr uint32_t flag_infinity = 2;
constexpr uint32_t flag_end = 4;

int64_t step_of(const af_calibration_sections &c) {
    return std::max<uint32_t>(c.bins().step, 1);
}

// Weight of a final position in bin a: near 1 well inside the infinity end,
// falling toward the infinity limit f.
double final_weight(int64_t a, int64_t f, int64_t d) {
    const double z = f <= d ? 0.0
                            : (static_cast<double>(d) + 0.64 * static_cast<double>(f - d) -
                               static_cast<double>(a)) /
                                  (0.12 * static_cast<double>(f - d));
    // The cap keeps the exponential within the range of a double.
    return 1.0 - 1.0 / (std::exp(std::min(z, 700.0)) + 1.0);
}

int64_t saturated_product(int64_t a, int64_t b) {
    int64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return std::numeric_limits<int64_t>::max();
    return out;
}

// trunc(ln x) in single precision, of x at least 1.
int64_t lg(int64_t x) {
    if (x < 1) return 0;
    return static_cast<int64_t>(std::log(static_cast<float>(x)));
}

// Step size for moving a range point toward evidence. It grows only with the logarithm of distance
// times final count: 50 positions and 40 finals give ln 2000, truncated to 7. A product below 3
// gives 0, so the point stays.
int64_t lg_of(int64_t distance, int64_t count) {
    return lg(saturated_product(distance, count));
}

// Rounded half away from zero; far beyond any lens range it saturates.
int64_t nearest(double x) {
    constexpr double limit = 1e15;
    // Clamping has to precede the cast, as converting a double outside the 64-bit range is
    // undefined.
    x = std::clamp(x, -limit, limit);
    return static_cast<int64_t>(x > 0 ? std::trunc(x + 0.5) : std::ceil(x - 0.5));
}

// The lens range in internal positions.
struct lens_bounds {
    int64_t lo, hi;
};

lens_bounds bounds_of(const af_state &af) {
    const int64_t a = to_internal_position(af, af.lens.range_min);
    const int64_t b = to_internal_position(af, af.lens.range_max);
    // Sorted after the conversion, so lo <= hi holds even if internal positions run against the
    // lens's own.
    return {std::min(a, b), std::max(a, b)};
}

// The inputs of one range update.
struct evidence {
    // Widths taken from cmc_range, in positions. With points 0, 7, 8 and 9 at 100, 480, 490 and
    // 500, span is 380, s75 is 285 and e125 is 500.
    int64_t span, s75, e125;
    // Where the high bins lie at the two ends, from the percentile estimates and list means of
    // class 1. Of each pair the value closer to the middle of the range is used.
    int64_t near, far;
    int64_t count, mean, fmin, fmax;
    double weights;
    int64_t up, down;
    // High samples on the near side; below 100 of them the end is not lowered by end_rule().
    uint32_t near_high;
    int64_t low_far_mean, low_near_mean, near_largest;
    lens_bounds lens;
};

evidence gather(const af_state &af, const af_calibration_sections &c) {
    evidence e{};
    const int64_t step = step_of(c);
    const int32_t *rc = af.lens.cmc_range.lens_positions;
    e.span = std::min(rc[7], rc[9]) - int64_t{rc[0]};
    e.s75 = static_cast<int64_t>(0.75 * static_cast<double>(e.span));
    e.e125 =
        static_cast<int64_t>(1.25 * static_cast<double>(std::max(rc[8], rc[9]) - int64_t{rc[0]}));
    const auto &near = c.near_list();
    const auto &far = c.far_list();
    // The unset defaults stay beyond every bin, so that they hold the range
    // until real evidence exists.
    e.near = int64_t{std::min<uint32_t>(c.near_estimate_raw(1), c.u32_field(near.mean, 1))} * step;
    e.far = int64_t{std::max<uint32_t>(c.far_estimate_raw(1), c.u32_field(far.mean, 1))} * step;
    e.count = c.final_count();
    e.mean = int64_t{c.mean_final_bin()} * step;
    e.fmin = int64_t{c.lowest_final_bin()} * step;
    e.fmax = int64_t{c.highest_final_bin()} * step;
    e.weights = c.weight_sum();
    e.up = af.lens.offset_up_to_horz;
    e.down = af.lens.offset_horz_to_down;
    e.near_high = c.side_counter(1, 1);
    e.low_far_mean = int64_t{c.u32_field(far.mean, 0)} * step;
    e.low_near_mean = int64_t{c.u32_field(near.mean, 0)} * step;
    e.near_largest = int64_t{c.bin_field(near.extreme, 1)} * step;
    e.lens = bounds_of(af);
    return e;
}

// The range as it moves: start, infinity and end in 64 bits.
struct moving_range {
    int64_t p[10];
    int64_t &start() { return p[0]; }
    int64_t &inf() { return p[1]; }
    int64_t &end() { return p[9]; }
};

// The end rule: the end comes down toward the nearest evidence.
uint32_t end_rule(moving_range &r, const evidence &e) {
    if (e.near_high / 100 == 0) return 0;
    const int64_t l9 = r.end();
    if (std::min(e.low_near_mean, l9) > e.near_largest) {
        r.end() = std::max(e.near_largest, l9 - lg_of(l9 - e.near_largest, e.count));
        if (r.end() != l9) return flag_end;
    }
    if (e.near >= r.end() || r.end() - r.start() <= e.e125) return 0;
    // The target keeps the range at least e125 wide, so this second way stops there even if the
    // evidence lies lower.
    const int64_t t = std::max(e.near, r.start() + e.e125);
    const int64_t was = r.end();
    r.end() = std::max(t, was - lg_of(was - t, e.count));
    return r.end() != was ? flag_end : 0;
}

// The downward rule: the infinity comes down toward the final positions.
uint32_t downward_rule(moving_range &r, const evidence &e) {
    const int64_t l1 = r.inf();
    if (e.mean >= l1) return end_rule(r, e);
    // The finals' mean is followed only when their weights exceed a tenth of their count. With
    // less, the infinity creeps up instead, by 0.5 percent of its distance to the end and at least
    // 1: 300 with an end of 1000 becomes 303.
    const int64_t t = e.weights > 0.1 * static_cast<double>(e.count)
                          ? std::max(e.mean, l1 - lg_of(l1 - e.mean, e.count))
                          : l1 + std::max<int64_t>(static_cast<int64_t>(0.005 * (r.end() - l1)), 1);
    // In both cases the infinity may not pass the far evidence by more than the upward offset, so
    // this cap can lower it as well.
    r.inf() = std::min(t, e.far + e.up);
    if (r.inf() != l1) return flag_infinity;
    return e.near_high / 100 == 0 ? 0 : end_rule(r, e);
}

// Picks one rule per update and stops at the first that moves something, so a single call makes
// one small correction. Weights of 1 or less are too little to act on.
uint32_t weigh_evidence(moving_range &r, const evidence &e, uint32_t infinity_high) {
    if (e.weights <= 1.0) return 0;
    // Low bins lying on average as far in as the high evidence, or further, speak against raising
    // the infinity.
    if (e.low_far_mean >= e.far) return downward_rule(r, e);
    const int64_t l1 = r.inf();
    const int64_t c = std::max(infinity_high, e.near_high) / 100;
    // The finals leave a gap above the infinity and cover more than s75, so they count as a reason
    // to raise it.
    const bool spread = e.fmin > l1 && e.fmax - e.fmin > e.s75;
    if (c != 0 && l1 < e.far && e.far < r.end() && e.near - e.far > e.s75) {
        // Each step is limited to the distance left, so the infinity cannot overshoot its target.
        // From 400 toward 430 with 40 finals it moves ln 1200, truncated to 7. When the finals
        // point upward too, the larger step is used.
        const int64_t a = std::min(e.far - l1, lg_of(e.far - l1, e.count));
        const int64_t b = spread ? std::min(e.fmin - l1, lg_of(e.fmin - l1, e.count)) : a;
        r.inf() = l1 + std::max(a, b);
    } else if (spread) {
        r.inf() = l1 + std::min(e.fmin - l1, lg_of(e.fmin - l1, e.count));
    }
    if (r.inf() != l1) return flag_infinity;
    if (e.mean <= l1) return downward_rule(r, e);
    if (l1 <= e.far + e.up) return end_rule(r, e);
    if (e.fmax - e.fmin <= e.s75) return downward_rule(r, e);
    // The earlier returns leave just the case of an infinity above far + up, so the cap decides
    // here and brings it down to that value.
    r.inf() = std::min(l1 + std::min(e.mean - l1, lg_of(e.mean - l1, e.count)), e.far + e.up);
    return r.inf() != l1 ? flag_infinity : downward_rule(r, e);
}

// Positions 2..8 follow a moved infinity (anchored at the end) or a moved
// end (anchored at the infinity). A range whose anchor and moved point
// coincide moves them as a whole.
void spread(moving_range &r, int64_t anchor, int64_t from, int64_t by) {
    const double width = static_cast<double>(std::llabs(from - anchor));
    for (int k = 2; k <= 8; ++k) {
        // Each point moves in proportion to its distance from the anchor. With the anchor at 500
        // and a point moved from 400 by -10, a position of 450 has share 0.5 and moves to 445.
        const double share =
            width > 0 ? static_cast<double>(std::llabs(r.p[k] - anchor)) / width : 1.0;
        r.p[k] += nearest(share * static_cast<double>(by));
    }
}

}  // namespace

}  // namespace zo

// Records one final position. The histogram, count and extremes take every final, while the
// weighted sums take just those up to the infinity limit. It returns 0, so the caller's flags stay
// unchanged.
extern "C" int32_t add_flp(af_state *af, int32_t p, uint32_t step) {
    using namespace zo;
    if (!af) return 0;
    af_calibration_sections c = af_sections(*af);
    const int64_t s = std::max<uint32_t>(step, 1);
    const uint32_t a = c.clamp_bin(p / s);
    c.set_finals(a, c.finals(a) == UINT32_MAX ? UINT32_MAX : c.finals(a) + 1);
    if (c.final_count() < UINT32_MAX) c.set_final_count(c.final_count() + 1);
    // The first final replaces whatever the extremes held before, since a starting value could
    // otherwise never be displaced.
    if (c.final_count() == 1 || a < c.lowest_final_bin()) c.set_lowest_final_bin(a);
    if (c.final_count() == 1 || a > c.highest_final_bin()) c.set_highest_final_bin(a);
    const focus_range &ra = af->range_a;
    const int64_t up = af->lens.offset_up_to_horz;
    const int64_t f = (int64_t{ra.lens_positions[1]} + up) / s;
    const int64_t d =
        std::max(int64_t{ra.lens_positions[1]} - up, int64_t{ra.lens_positions[0]}) / s;
    // A focus beyond the infinity limit says nothing about where infinity lies, so it adds no
    // weight.
    if (a > f) return 0;
    const double w = final_weight(a, f, d);
    const double sw = static_cast<double>(c.weight_sum()) + w;
    const double saw = static_cast<double>(c.weighted_bin_sum()) + a * w;
    c.set_weight_sum(static_cast<float>(sw));
    c.set_weighted_bin_sum(static_cast<float>(saw));
    // A zero sum would divide by zero, so the previous mean is kept.
    if (sw > 0)
        c.set_mean_final_bin(
            static_cast<uint32_t>(std::clamp(saw / sw, 0.0, static_cast<double>(c.n() - 1))));
    return 0;
}

// Moves the learned range in two stages. Hard limits come first: the range must enclose the near
// and far evidence and keep s75 between infinity and end. Only if these change nothing do the
// finals get their small step. The remaining points then follow, and the return value tells what
// moved.
extern "C" uint32_t update_focus_range_parameters(af_state *af) {
    using namespace zo;
    if (!af) return 0;
    af_calibration_sections c = af_sections(*af);
    const evidence e = gather(*af, c);
    const focus_range base = learned_base_range(af->calibration_parameters);
    moving_range r{};
    for (int k = 0; k < 10; ++k) r.p[k] = base.lens_positions[k];
    // The values at entry are kept because the later shifts are measured from them.
    const int64_t o = r.inf(), u = r.end(), start_at_entry = r.start();
    const int64_t lo = e.lens.lo, hi = e.lens.hi;

    uint32_t flags = 0;
    if (r.end() < e.near) {
        r.end() = std::min(e.near, hi);
        flags = flag_end;
        if (r.start() > e.far) {
            r.start() = e.far;
            flags |= flag_start_to_far;
        }
    } else if (r.start() > e.far) {
        r.start() = e.far;
        flags = flag_start_to_far;
    } else if (r.end() - r.inf() < e.s75) {
        // A range that is too narrow grows on the side with more room. With s75 = 285, infinity
        // 300, end 500 and bounds 0 to 1023, the end has 523 left against 300, so it rises to 585.
        if (hi - r.end() >= r.inf() - lo) {
            r.end() = std::min(r.inf() + e.s75, hi);
            if (r.end() != u) flags = flag_end;
        } else {
            r.inf() = std::max(r.end() - e.s75, lo + e.down);
            if (r.inf() != o) flags = flag_infinity;
        }
    }
    if (flags == 0) {
        // Without finals, or with a mean of 0, which update_infinity_position() writes when hardly
        // any weight remains, the second stage has nothing to go by.
        if (e.count == 0 || c.mean_final_bin() == 0) return 0;
        flags = weigh_evidence(r, e, c.side_counter(0, 1));
        if (flags == 0) return 0;
    }

    if (flags & (flag_start_to_far | flag_infinity)) {
        // When the start was pulled down, the infinity goes with it by the same distance.
        if (flags & flag_start_to_far) r.inf() = o + (r.start() - start_at_entry);
        const int64_t moved = r.inf() - o;
        const int64_t end_now = r.end();
        if (flags & flag_infinity) {
            r.start() += moved;
            // The start follows the infinity and keeps at least the downward offset below it,
            // unless that would put it at zero or lower.
            if (r.inf() - r.start() < e.down && r.inf() - e.down > 0) r.start() = r.inf() - e.down;
        }
        spread(r, end_now, o, moved);
        // Raising the start may leave less than span; the end is then pushed up by the same
        // distance, as far as the lens allows.
        if (end_now - r.start() < e.span && r.start() > start_at_entry) {
            r.end() = std::min(hi, end_now + moved);
            flags |= flag_end;
        }
    }
    if (flags & flag_end) {
        int64_t w = r.end();
        // Lowering the end may not make the range narrower than span. With span 380, start 100 and
        // an end going from 500 to 470, it stops at 480. If the old end was already too close, it
        // stays where it was.
        if (w - r.start() < e.span && w < u) w = u - r.start() < e.span ? u : r.start() + e.span;
        r.end() = w;
        // Runs after the infinity is settled, because it is the anchor here.
        spread(r, r.inf(), u, w - u);
    }
    // Starting from the old range carries over its other fields; only the positions are replaced,
    // each clamped to the lens bounds.
    focus_range learned = base;
    for (int k = 0; k < 10; ++k)
        learned.lens_positions[k] = static_cast<int32_t>(std::clamp<int64_t>(r.p[k], lo, hi));
    set_learned_base_range(af->calibration_parameters, learned);
    apply_tilt_offset(*af);
    return flags;
}

// Brings all that depends on the infinity bin in line with the learned range, so it must run after
// update_focus_range_parameters() has stored it.
extern "C" void update_infinity_position(af_state *af) {
    using namespace zo;
    if (!af) return;
    af_calibration_sections c = af_sections(*af);
    const int64_t step = step_of(c);
    const focus_range l = learned_base_range(af->calibration_parameters);
    const int64_t up = af->lens.offset_up_to_horz;
    const uint32_t f = c.clamp_bin((int64_t{l.lens_positions[1]} + up) / step);
    const int64_t d =
        std::max(int64_t{l.lens_positions[1]} - up, int64_t{l.lens_positions[0]}) / step;
    const uint32_t old = c.infinity_estimate();
    // Bins between the two estimates change side, their counts with them.
    const bool leaving = f < old;
    const int from_side = leaving ? 0 : 1;
    // Only bins above the smaller and up to the larger estimate change side. When 55 becomes 52,
    // bins 53, 54 and 55 go from the infinity side to the near side.
    for (uint32_t b = std::min(f, old) + 1; b <= std::max(f, old); ++b) {
        const int cls = c.average(b) < 8 ? 0 : 1;
        // Limited to what the counter holds, so the unsigned subtraction cannot wrap.
        const uint32_t moved = std::min(c.pushes(b), c.side_counter(from_side, cls));
        c.set_side_counter(from_side, cls, c.side_counter(from_side, cls) - moved);
        const uint32_t into = c.side_counter(1 - from_side, cls);
        c.set_side_counter(1 - from_side, cls,
                           into > UINT32_MAX - moved ? UINT32_MAX : into + moved);
    }
    // The weight of every final depends on the limit, so the sums are rebuilt from the histogram
    // instead of being adjusted.
    double sw = 0.0, saw = 0.0;
    for (int64_t a = f; a >= c.lowest_final_bin() && a >= 0; --a) {
        const double w = final_weight(a, f, d) * c.finals(static_cast<uint32_t>(a));
        sw += w;
        saw += static_cast<double>(a) * w;
    }
    c.set_weight_sum(static_cast<float>(sw));
    c.set_weighted_bin_sum(static_cast<float>(saw));
    c.set_mean_final_bin(std::fabs(sw) > 0.0001 ? static_cast<uint32_t>(std::clamp(
                                                      saw / sw, 0.0, static_cast<double>(f)))
                                                : 0);
    c.set_infinity_estimate(f);
}

namespace {

// One percentile walk over the high bins from `from` in direction `dir`.
struct walk_result {
    uint32_t estimate;
    uint32_t stop;
};

// Walks inward from a list's outermost bin and averages the high bins, weighted by samples, until
// `wanted` samples are gathered. With 5 wanted, bin 10 holding 2 and bin 12 holding 4 give 68 / 6
// = 11 and stop at 12. It may end earlier, once enough samples lie past side_mark. `from` must be
// a valid bin, as the last one is recognised by equality.
walk_result percentile_walk(const zo::af_calibration_sections &c, uint32_t from, int dir,
                            uint64_t wanted, int64_t side_mark, int64_t side_limit) {
    uint64_t total = 0, sum = 0, side = 0;
    int64_t b = from;
    const int64_t last = dir > 0 ? int64_t{c.n()} - 1 : 0;
    for (;; b += dir) {
        const uint32_t bin = static_cast<uint32_t>(b);
        const uint16_t g = c.average(bin);
        if (c.pushes(bin) != 0 && g >= 8 && g <= 10000) {
            total += c.pushes(bin);
            sum += uint64_t{c.pushes(bin)} * bin;
            if (dir > 0 ? b > side_mark : b < side_mark) side += c.pushes(bin);
        }
        if (total >= wanted || static_cast<int64_t>(side) >= side_limit || b == last) break;
    }
    // Zero when the walk met no high bin, which also avoids the division.
    return {total ? static_cast<uint32_t>(sum / total) : 0, static_cast<uint32_t>(b)};
}

}  // namespace

// Sets the far and near evidence from the outermost hundredth of each side's high samples, so a
// few stray bins carry little weight.
extern "C" int32_t estimate_percentile_parameters(af_state *af) {
    using namespace zo;
    if (!af) return 0;
    af_calibration_sections c = af_sections(*af);
    const auto &far = c.far_list();
    const auto &near = c.near_list();
    const uint32_t c1 = c.side_counter(0, 1) / 100;
    // The walk is needed only once a hundredth of the samples exceeds the weight of the short
    // list. The mark prevents repeating it for the same count: 1250 samples give 12, and the next
    // walk comes at 1300.
    if (std::max<uint32_t>(c.u32_field(far.weight, 1), 1) < c1 && c1 != c.far_mark()) {
        c.set_far_mark(c1);
        const int64_t old = c.clamp_bin(c.far_estimate_raw(1));
        // The reach inward from the old estimate, to the list's end or the last stop, whichever is
        // further. It sets both the early-stop mark and its limit.
        const int64_t l =
            std::max<int64_t>(c.bin_field(far.end, 1), c.clamp_bin(c.far_stop_raw(1))) - old;
        const walk_result w =
            percentile_walk(c, c.bin_field(far.extreme, 1), 1, c1, old - l, 2 * l);
        c.set_far_estimate(1, w.estimate);
        c.set_far_stop(1, w.stop);
    }
    const uint32_t c2 = c.side_counter(1, 1) / 100;
    if (std::max<uint32_t>(c.u32_field(near.weight, 1), 1) < c2 && c2 != c.near_mark()) {
        c.set_near_mark(c2);
        const int64_t old = c.clamp_bin(c.near_estimate_raw(1));
        // Mirrored for the near side: the reach is counted downward, and the walk starts at the
        // largest bin.
        const int64_t l =
            old - std::min<int64_t>(c.bin_field(near.end, 1), c.clamp_bin(c.near_stop_raw(1)));
        const walk_result w =
            percentile_walk(c, c.bin_field(near.extreme, 1), -1, c2, old + l, 2 * l);
        c.set_near_estimate(1, w.estimate);
        c.set_near_stop(1, w.stop);
    }
    return 0;
}

namespace zo {

void af_calibrate_after_success(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    if (!s.concluded || af.results.status != af_status_success || s.result_reported) return;
    // Set before the work, so a search teaches once however often this is called while its result
    // stands.
    s.result_reported = 1;
    const af_search_snapshots &sn = af.snapshots;
    uint32_t flags = 0;
    // The final position counts as evidence only if enough regions took part in the swing; the
    // range update runs either way. add_flp() goes first so that the update already sees the new
    // final.
    if (sn.swing_level_counts[1] > af.window.half_count ||
        sn.swing_level_counts[4] > af.window.quarter_count)
        flags = static_cast<uint32_t>(add_flp(&af, p, af.lens_bins.step));
    flags |= update_focus_range_parameters(&af);
    // A move of the end alone leaves the infinity bin as it is. This runs before the percentiles
    // because it shifts samples between the side counters they read.
    if (flags & 3) update_infinity_position(&af);
    estimate_percentile_parameters(&af);
}

void af_sample_calibration(af_state &af) {
    const int16_t res = af.resolution_index;
    // The unsigned cast keeps the index at 0 or 1 even for a negative frame count.
    if (res == -1 || af.motion_ring[static_cast<uint32_t>(af.frame_count) % 2] > 14) return;
    add_focus_calibration_data(&af, res);
    update_calibration_parameters(&af, res);
}

void af_sample_search_calibration(af_state &af, int32_t p) {
    const af_search_state &s = af.search;
    // In video the lens must have advanced by more than the coarse step since the previous
    // position. The difference is signed, so moving back does not qualify.
    const bool moved_enough =
        af.frame_use != af_use_video || int64_t{s.coarse_step} < int64_t{p} - s.previous_position;
    if (af.motion_ring[static_cast<uint32_t>(af.frame_count) % 2] < 14 && moved_enough &&
        af_lux(af) > 49)
        add_calibration_data(&af, p, s.previous_position);
}

}  // namespace zo
