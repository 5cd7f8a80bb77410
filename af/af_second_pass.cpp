// The contrast search's status 2: the main sweep, then the fine pass.
//
// The start phase (status 1) hands over to the main sweep after its first
// steps. The main sweep:
// 1. Each frame the stop test runs first; a stop ends the search through
//    af_finish_search.
// 2. While the sweep decisions (af_near_sweep_done towards near, the far
//    sweep reasons towards far) say go on, the lens takes the next step
//    (af_next_step_position).
// 3. A sweep towards near that goes on past the 300 mm position
//    holds the lens there for one frame and measures the noise as the fine
//    pass does (2 below); a scene whose regions swung by less than
//    sweep_texture_factor times it on the mean fails the search. On a
//    textureless scene no sweep decision ends the sweep before the near end.
//    A search that started more than a coarse step nearer than infinity has
//    not seen the travel behind its start, where a far subject's peak may
//    lie: it starts again towards far instead, from a coarse step beyond its
//    first start, and holds no more. The held frame takes no sweep decision;
//    the sweep goes on from it.
// 4. When the sweep decisions say the sweep has gone far enough, the peak
//    choice (af_select_peak_region) picks the region; with one the fine pass
//    begins, without one the search ends as failed.
// The fine pass (pass 2), also entered from the start phase when it finds its
// peak in a still search, first asks whether the scene has any texture above
// the frame-to-frame noise of the focus values, then measures the chosen peak
// again. A flat, textureless scene, whose regions show only noise peaks,
// fails the search there.
// 1. Entry: fine step = max(1, coarse step / 4) (the video fine step's unit);
//    the sweep starts two fine steps beyond the peak on the lens's side and
//    crosses it with samples on both sides (af_start_pass begins the pass's
//    extremes).
// 2. Noise: the lens holds still for one frame at the start, so the first
//    two samples are taken at one position. Between them every region's
//    change is noise alone, once the change common to all regions (the light
//    or the exposure moving) is taken out; the root mean square over all
//    regions, over the square root of 2, estimates the noise's standard
//    deviation, which the peak's margins take. A region's noise follows its
//    brightness, not its texture: the filters' floor and its change from
//    frame to frame both come from the pixels' noise at the region's level,
//    so a dark subject before a bright sky is far quieter than the sky. The
//    same estimate taken over each region's change as a share of its lowest
//    focus value of the search (where its floor shows) is one relative figure
//    that serves every region; on a textured region, whose lowest value holds
//    some blurred texture above the floor, it errs high, towards no texture.
//    The change common to all regions moves every value the pass compares
//    (a region's, a sum's, where it adds up in step with the value rather
//    than as independent draws): beyond what the median of the regions'
//    noisy ratios errs by, and beyond what their brightness shows, it is
//    kept as a share beside the noise and joins every margin a peak is
//    confirmed against, outside a still request.
// 3. Texture: the regions' swings over the whole search (largest minus
//    smallest focus value), each as a share of its lowest value, must exceed
//    texture_factor times the relative noise on the mean; outside a still
//    request, a few regions (at least noise_regions, at most half) that each
//    swung beyond it are texture too, a subject before a background of noise
//    alone. Neither counts where the light made the swing: a light that
//    flickers moves every region with its brightness, which the focus
//    values per unit of brightness over the frames the rings hold do not
//    show. Otherwise the lens holds for two frames more and the noise is
//    taken again over the three pairs, whose estimate errs far less, against
//    held_texture_factor; a search whose sweep held already, or a still
//    request past half its frames, decides on the first pair. Without
//    texture the search fails: status 4, and the idle frames walk the lens
//    back to its default position.
// 4. Each later frame takes one fine step. The chosen region's samples of
//    the pass are read back from the rings (the pass is shorter than they
//    are). The peak is confirmed when the largest sample rose above the
//    lowest one before it (the frame that began the pass counts as before
//    when the largest is the first) and fell to a later one, each by more
//    than fine_noise_factor times the noise; the three-point parabola around
//    the largest sample then places the peak, kept within one fine step of
//    it. The lens goes there: status 3.
// 5. A peak the fine steps cannot resolve above the noise (nothing risen by
//    rise_steps steps, or no confirmed fall after fine_sweep_samples steps,
//    more up to fine_sweep_limit while the latest sample is still the
//    largest, or the next step would leave the lens range) ends with status
//    3 where the search's samples bracket a peak above the noise of their
//    sum: first the sum over the regions that swung beyond their own noise
//    (the subject, without the regions that carry only noise), at the middle
//    of its samples within that noise of its largest, then the sum over all
//    regions, at the parabola's vertex, or at the middle of its places where
//    one lies within half a fine step of the sharpest (af_sharpest::crowded);
//    else at the pass's latest sample when the pass still climbed
//    to it. Where the chosen region rose nowhere, the regions that swung
//    beyond their own noise decide: sharpest within a fine step of the
//    pass's latest sample, the pass walks on (up to fine_sweep_limit steps),
//    and a pass that walked on ends at their sharpest sample. Otherwise it
//    ends at the coarse peak (a peak too broad for the fine steps). A pass
//    that rose to a sample in its middle and then fell by no more than noise
//    has found no peak: the search fails.
// 6. A scene change (af_scene_changed_during_search) ends the pass at the
//    coarse peak (status 3); the driver's idle monitoring restarts the search
//    on the changed scene. So does a stop (stop_focus_search) before the
//    noise is known. Outside a still request, where the light made the
//    swing, neither concludes: the search starts again or fails. Once the
//    noise is known, a stop on a scene without texture above it fails the
//    search; on a textured one it ends at the peak the search's samples
//    bracket, if they do, and otherwise leaves no proven peak: a stop that
//    counted a failure fails the search, one that did not (outside a still
//    request) starts it again. A change or a stop while the lens holds for
//    the second look fails the search, as the first pair's verdict stands.
// 7. Continuous focus reports status 3 only on a peak the pass confirmed (4)
//    or where the search's samples show the place it ends at sharper than
//    places on both sides beyond the noise (af_success_evidence; the sum over
//    the regions that swung beyond their own noise may show a side too). A
//    change or a stop without that goes on with the pass. Any other end
//    without it walks on while the side the pass leads to shows no fall (up
//    to fine_sweep_limit + rise_steps steps); where only that side shows one,
//    the pass once crosses the place again from there; otherwise the search
//    fails at the sharpest place measured.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "af/af_numeric.h"
#include "af/af_search.h"

namespace {

// Steps the sweep takes across the peak: two to reach it from the start,
// enough beyond it to see a broad peak fall; a sweep still climbing at the
// end may take a few more. A peak within a fine step of where the pass
// expects it has risen above the noise by the time the lens is two fine
// steps past it (rise_steps from the start). Together with the coarse sweep
// they stay within the frames a still request may take.
constexpr int32_t fine_sweep_samples = 6;
constexpr int32_t fine_sweep_limit = 8;
constexpr int32_t rise_steps = 4;

// A rise and a fall each beyond five standard deviations of the noise are
// hardly ever drawn by noise alone, even when the estimate from one pair of
// frames comes out low by a third; a textured peak stands thousands of them
// above its floor.
constexpr double fine_noise_factor = 5.0;

// Over the frames of a search, noise alone swings a region by about four of
// its standard deviations (the range of some fifteen samples); on the mean
// over all regions a textureless scene stays below seven even when the
// estimate from one pair of frames comes out low, while a textured scene's
// regions swing by tens to thousands. A single region that swung beyond it
// counts as textured in the sum the fine pass falls back on.
constexpr double texture_factor = 8.0;

// Past the middle of the range with no peak accepted, a textured scene's
// regions have swung by many deviations on the mean, while a textureless one
// reached 5: the sweep's check asks for more.
constexpr double sweep_texture_factor = 16.0;

// Over three pairs of frames held at one place the estimate errs by a tenth
// to a seventh rather than a fifth to a quarter, and a textureless scene's
// regions stayed below six of its deviations on the mean.
constexpr double held_texture_factor = 7.0;

// The fewest regions whose median change stands for the change they share.
constexpr int32_t noise_regions = 3;

// The samples taken at the start position. A scene that shows no texture
// above the noise of the first pair is measured again over more frames held
// there before it fails: one pair's estimate of the noise errs by a fifth to
// a quarter either way, and a textured scene with a broad or noisy peak may
// read as little as a textureless one's upper tail on a high draw, while
// three pairs shrink that error by nearly half.
constexpr int32_t hold_samples = 2;
constexpr int32_t hold_limit = 4;

// The frames the pass holds at its start: the first pair, or all of them
// once it looks again.
int32_t held_frames(const af_search_state &s) {
    return std::clamp<int32_t>(s.fine_held, hold_samples, hold_limit);
}

// The texture test's factor for the noise as measured so far: over three
// pairs once the pass has held all its frames, else over the first pair.
double texture_factor_of(const af_search_state &s, int32_t samples) {
    return held_frames(s) >= hold_limit && samples >= hold_limit ? held_texture_factor
                                                                 : texture_factor;
}

// Where the pass ends without a peak of its own: the search's sharpest
// sample when its samples bracket one, else target.
int32_t sharpest_or(const af_state &af, int32_t target) {
    const zo::af_sharpest top = zo::af_sharpest_sample(af, zo::af_sample_margin(af));
    return top.bracketed ? top.vertex : target;
}

// Region c's pass samples (count of them, the latest this frame's) at lens
// position x, frames at one place averaged; false where the pass took none
// there.
bool pass_value_at(const af_state &af, int32_t c, int32_t count, int64_t x, double &mean) {
    const af_region_statistics &rs = af.region_statistics;
    double sum = 0.0;
    int32_t n = 0;
    for (int32_t age = 0; age < count; ++age) {
        if (zo::af_ring_value(af, rs.position_ring, age, c) != x) continue;
        sum += zo::af_ring_value(af, rs.fv1_ring, age, c);
        ++n;
    }
    if (n > 0) mean = sum / n;
    return n > 0;
}

zo::af_sharpest textured_sum_peak(const af_state &af, bool inside_only = false);

// One region's samples carry its own noise; the sum over all regions carries
// less. Where the sum places the peak within a fine step of the region's
// peak, the sum's place is taken, unless the region measured the sum's
// sharpest place less sharp than its own sharpest by more than the margin
// that confirmed its peak: then the regions do not share one peak (a subject
// before a farther background), and the sum's place is the mixture's, not
// the subject's. Nor is it taken where the regions whose tops lie inside the
// pass place theirs more than half a fine step from it: a farther wall's
// regions, still climbing at the pass's far end, tilt the sum towards the
// wall by less than the noise, yet every time the same way. Only the pass's
// own samples of the region show that it shares the sum's sharpest place: at
// a place the pass never took (one of the coarse sweep's, between the pass's
// places) the region's confirmed peak stands. The coarse sweep's sample
// there was taken before the noise was known, often while the exposure
// still moved, and on a broad top it reads within the noise of the peak
// wherever the peak lies.
int32_t closer_to_sum(const af_state &af, int32_t c, int32_t count, int32_t top_position,
                      int32_t position) {
    const zo::af_sharpest top = zo::af_sharpest_sample(af, zo::af_sample_margin(af));
    const int64_t reach = std::max(af.search.fine_step, 1);
    if (!top.bracketed || std::llabs(int64_t{top.vertex} - position) > reach) return position;
    const zo::af_sharpest shared = textured_sum_peak(af, true);
    if (shared.bracketed && 2 * std::llabs(int64_t{shared.vertex} - top.vertex) > reach)
        return position;
    double there = 0.0, sharpest = 0.0;
    if (!pass_value_at(af, c, count, top.position, there) ||
        !pass_value_at(af, c, count, top_position, sharpest) ||
        sharpest - there > fine_noise_factor * zo::af_region_noise(af, sharpest))
        return position;
    return top.vertex;
}

// A peak too broad for the fine steps: of the places the pass crossed around
// its target, the one measured sharpest (frames at one place averaged) is the
// best the search knows, not the coarse sweep's guess.
int32_t sharpest_near(const af_state &af, const zo::af_sharpest &top, int32_t target) {
    const int64_t reach = 2 * int64_t{std::max(af.search.fine_step, 1)};
    return std::llabs(int64_t{top.position} - target) <= reach ? top.position : target;
}

// No peak stood above the noise: the lens stays, and the idle frames walk it
// back to the default position. A stop has counted its failure already.
void fail(af_state &af, int32_t p, bool counted = false) {
    af_search_state &s = af.search;
    af.next_position = p;
    af.results.status = af_status_failed;
    af.results.lens_action = 0;
    s.concluded = 0;
    s.stopped = 1;
    if (!counted && s.failure_count < 255) ++s.failure_count;
}

bool continuous(const af_state &af) {
    return af.frame_use == af_use_continuous_still;
}

uint8_t evidence_for(const af_state &af, int32_t target);

// The side a pass's next step measures: towards lower positions when its
// direction is 1.
uint8_t leading_side(const af_search_state &s) {
    return s.direction == 1 ? zo::af_falls_below : zo::af_falls_above;
}

// Continuous focus reports success only where its samples show the place
// sharp (af_success_evidence). Without that, where they show it falling on
// the side the pass is leading to but not behind it, the pass once crosses
// the place again from this side, on beyond where it started; otherwise the
// search fails, the lens sent to the sharpest place it measured, and the
// idle watch searches again once the scene changes. A still request keeps
// its own log for this, video its fine steps.
void conclude(af_state &af, int32_t p, int32_t target, bool confirmed = false) {
    target = std::clamp(target, 0, zo::lens_span(af.lens));
    if (continuous(af) && !confirmed) {
        const uint8_t sides = evidence_for(af, target);
        if (sides != zo::af_falls_both) {
            if (!af.samples.fine_turned && (sides & leading_side(af.search))) {
                af.samples.fine_turned = 1;
                return zo::af_start_second_pass(af, p, target);
            }
            fail(af, p);
            if (af.samples.count > 0) af.next_position = zo::af_sharpest_sample(af, 0).position;
            af.results.lens_action = af.next_position != p;
            return;
        }
    }
    af.next_position = target;
    af.results.status = af_status_success;
    af.results.lens_action = af.next_position != p;
    af.search.concluded = 1;
    af.search.stopped = 1;
    af.search.failure_count = 0;
}

// A region's level: its lowest focus value of the search. A region far
// darker than the rest (a black corner, whose floor the filters may take to
// nothing) would make its smallest change look like a huge share; no level
// counts as lower than a 64th of the regions' mean, nor than 1.
struct region_levels {
    const int32_t *lowest;
    double floor;
    double of(int32_t r) const { return std::max(static_cast<double>(lowest[r]), floor); }
};
region_levels levels_of(const af_state &af, const int32_t *lowest) {
    const int32_t n = zo::af_search_regions(af);
    double sum = 0.0;
    for (int32_t r = 0; r < n; ++r) sum += static_cast<double>(std::max(lowest[r], 0));
    return {lowest, std::max(n > 0 ? sum / (64.0 * n) : 0.0, 1.0)};
}

constexpr double ratio_unit = 65536.0;

// The median over the regions of the ratio of one ring's values between the
// frame age and the one before it, in 65536ths; the regions' ratios are left
// in the scratch, partitioned about it. 1 where the ring holds none.
int32_t median_ratio(af_state &af, const int32_t *ring, int32_t age) {
    const int32_t n = zo::af_search_regions(af);
    if (n <= 0 || !ring) return static_cast<int32_t>(ratio_unit);
    int32_t *ratios = af.snapshots.scratch;
    for (int32_t r = 0; r < n; ++r) {
        const int32_t before = zo::af_ring_value(af, ring, age + 1, r);
        ratios[r] =
            before > 0 ? zo::saturate_i32(std::round(
                             ratio_unit * static_cast<double>(zo::af_ring_value(af, ring, age, r)) /
                             static_cast<double>(before)))
                       : static_cast<int32_t>(ratio_unit);
    }
    int32_t *middle = ratios + n / 2;
    std::nth_element(ratios, middle, ratios + n);
    return *middle;
}

// How far the median ratio the scratch holds (n of them, about median) may
// lie from the common change by noise alone: 1.25 / sqrt(n) of their spread,
// taken as 1.48 times their median distance from it.
double median_error(af_state &af, int32_t median) {
    const int32_t n = zo::af_search_regions(af);
    int32_t *ratios = af.snapshots.scratch;
    for (int32_t r = 0; r < n; ++r)
        ratios[r] = zo::saturate_i32(std::llabs(int64_t{ratios[r]} - median));
    int32_t *middle = ratios + n / 2;
    std::nth_element(ratios, middle, ratios + n);
    return 1.25 * 1.48 * static_cast<double>(*middle) / ratio_unit /
           std::sqrt(static_cast<double>(n));
}

// The standard deviation of the regions' sums of one filter (its ring) from
// frame to frame, estimated from this frame and the last, both taken at the
// start position. A change common to every region (the light or the exposure
// moving) is not noise: the median ratio of the two frames' values scales the
// last one first. The root mean square of what is left over all regions, over
// the square root of 2 (each change carries the noise of two frames), is the
// estimate; with levels, each region's change is taken as a share of its
// level first, which gives the relative figure. The common change taken out
// (the median ratio's distance from 1) is noise too for any value compared
// from frame to frame: its standard deviation, as a share, goes to common.
double frame_noise(af_state &af, const int32_t *ring, const int32_t *levels, int32_t held,
                   double *common = nullptr) {
    const int32_t n = zo::af_search_regions(af);
    if (n <= 0) return 0.0;
    const region_levels level = levels ? levels_of(af, levels) : region_levels{nullptr, 1.0};
    double sum = 0.0, shared = 0.0;
    for (int32_t age = 0; age + 1 < held; ++age) {
        const int32_t median = median_ratio(af, ring, age);
        const double scale = static_cast<double>(median) / ratio_unit;
        for (int32_t r = 0; r < n; ++r) {
            double d = static_cast<double>(zo::af_ring_value(af, ring, age, r)) -
                       scale * static_cast<double>(zo::af_ring_value(af, ring, age + 1, r));
            if (levels) d /= level.of(r);
            sum += d * d;
        }
        if (!common) continue;
        // Even where nothing common moved, the median of noisy ratios lies off
        // 1: only its distance beyond three of its errors is a common change.
        // What the brightness shows as well (the exposure or the light
        // stepping) is no draw of noise but a step of the exposure.
        const double error = median_error(af, median);
        const double lit =
            static_cast<double>(median_ratio(af, af.region_statistics.luma_ring, age)) / ratio_unit;
        const double step = lit > 0.0 ? scale / lit - 1.0 : scale - 1.0;
        const double beyond = std::max(0.0, std::fabs(step) - 3.0 * error);
        shared += beyond * beyond;
    }
    if (common) *common = std::sqrt(shared / (2.0 * (held - 1)));
    return std::sqrt(sum / (2.0 * n * (held - 1)));
}

// A search whose sweep held past the middle of the range has measured the
// noise once already, and the sweep there went on: the fine pass decides on
// its first pair. So does a still request that has nearly had its frames.
bool frames_to_hold_again(const af_state &af) {
    if (af.search.sweep_held) return false;
    return af.frame_use != af_use_still_request ||
           2 * (int32_t{af.still_iterations} + hold_limit - hold_samples) <
               int32_t{af.tuning.max_af_iter_still_request};
}

// Both figures, from the frames held at the start position.
void measure_noise(af_state &af, int32_t held) {
    const af_region_statistics &rs = af.region_statistics;
    double common = 0.0;
    af.search.fine_noise =
        zo::saturate_i32(std::ceil(frame_noise(af, rs.fv1_ring, nullptr, held, &common)));
    // A still request keeps measuring in its own log up to its frame limit,
    // where a peak the pass leaves unconfirmed costs it frames it does not
    // have; its margins keep the regions' own noise.
    if (af.frame_use == af_use_still_request) common = 0.0;
    af.search.fine_common_noise =
        static_cast<uint16_t>(std::clamp(std::round(common * 65536.0), 0.0, 65535.0));
    af.search.fine_relative_noise =
        static_cast<float>(frame_noise(af, rs.fv1_ring, af.snapshots.search_min1, held));
}

// The frame that began the pass (before the hold) sampled the chosen region
// at the lens position the coarse sweep ended at. When that lies beyond the
// start, within a coarse step, it shows the rise towards a peak that lies at
// the start itself.
int32_t entry_age(const af_state &af, int32_t count) {
    return count + held_frames(af.search) - 1;
}
int64_t entry_position(const af_state &af, int32_t c, int32_t count) {
    return zo::af_ring_value(af, af.region_statistics.position_ring, entry_age(af, count), c);
}
bool entry_before(const af_state &af, int32_t c, int32_t count) {
    const af_search_state &s = af.search;
    const int64_t start = zo::af_ring_value(af, af.region_statistics.position_ring, count - 1, c);
    const int64_t beyond = (entry_position(af, c, count) - start) * s.direction;
    return beyond > 0 && beyond <= std::max(s.coarse_step, 1);
}
int64_t entry_value(const af_state &af, int32_t c, int32_t count) {
    return zo::af_ring_value(af, af.region_statistics.fv1_ring, entry_age(af, count), c);
}

// The scene has texture: its regions' focus values have swung over the
// search, each as a share of its lowest one, on the mean by more than factor
// times the relative noise. With fewer than noise_regions regions the change
// common to all of them cannot be told from noise, and the scene counts as
// textured.
bool swung_beyond(const af_state &af, const int32_t *high, const int32_t *low, double noise,
                  double factor) {
    const int32_t n = zo::af_search_regions(af);
    if (n < noise_regions) return true;
    const region_levels level = levels_of(af, low);
    double sum = 0.0;
    for (int32_t r = 0; r < n; ++r)
        sum += static_cast<double>(int64_t{high[r]} - low[r]) / level.of(r);
    return sum > factor * n * noise;
}

// Each region's swing over the frames the rings hold, as a share of its
// lowest value there, on the mean over all regions: of its focus values
// (brightness 0) or of its focus values per unit of its brightness (1).
void ring_swings(const af_state &af, double (&mean)[2]) {
    const int32_t n = zo::af_search_regions(af);
    const af_region_statistics &rs = af.region_statistics;
    const int32_t frames = std::min<int32_t>(af.frame_count, zo::af_ring_frames);
    mean[0] = mean[1] = 0.0;
    if (n <= 0 || frames < 2) return;
    for (int32_t r = 0; r < n; ++r) {
        double low[2] = {0.0, 0.0}, high[2] = {0.0, 0.0};
        bool lit = true;
        for (int32_t a = 0; a < frames; ++a) {
            const double v = zo::af_ring_value(af, rs.fv1_ring, a, r);
            const double l = zo::af_ring_value(af, rs.luma_ring, a, r);
            lit = lit && l > 0.0;
            const double per = lit ? v / l : v;
            low[0] = a ? std::min(low[0], v) : v;
            high[0] = a ? std::max(high[0], v) : v;
            low[1] = a ? std::min(low[1], per) : per;
            high[1] = a ? std::max(high[1], per) : per;
        }
        // A region without brightness to divide by keeps its own swing.
        if (!lit) low[1] = low[0], high[1] = high[0];
        for (int k = 0; k < 2; ++k)
            if (low[k] > 0.0) mean[k] += (high[k] - low[k]) / low[k];
    }
    mean[0] /= n;
    mean[1] /= n;
}

// A light that flickers or steps moves every region's focus value with its
// brightness, and so swings a scene without texture as far as focus swings a
// textured one; the noise, taken with the change common to all regions
// divided out, does not show it. Where the swing the rings hold falls to
// under half once each region's brightness is divided out, the light made
// most of it, not the lens: the focus values cannot tell a peak there. Focus
// leaves the brightness as it is, so a textured scene under a steady light
// keeps its whole swing.
bool swung_with_the_light(const af_state &af) {
    if (zo::af_search_regions(af) < noise_regions) return false;
    double mean[2];
    ring_swings(af, mean);
    return 2.0 * mean[1] < mean[0];
}

bool textured(const af_state &af, double factor) {
    const af_search_snapshots &sn = af.snapshots;
    return swung_beyond(af, sn.search_max1, sn.search_min1,
                        static_cast<double>(af.search.fine_relative_noise), factor) &&
           !swung_with_the_light(af);
}

// Region r's swing over the search as a share of its level: against the
// relative noise, how far it stands above its own noise.
double swing_over_level(const af_state &af, const region_levels &level, int32_t r) {
    const af_search_snapshots &sn = af.snapshots;
    return static_cast<double>(int64_t{sn.search_max1[r]} - sn.search_min1[r]) / level.of(r);
}

// A subject that fills a few regions before a background that shows only
// noise (a head before a bright sky): those regions each swung beyond factor
// times their own noise, while the mean over every region, the background's
// included, stays below it. Noise alone swings a region by about four of its
// deviations over a search, so noise_regions of them beyond the factor, no
// more than half the regions, are the subject's texture. Outside a still
// request only: a still request whose pass fails goes on measuring in its
// own sample log, while any other search that fails parks the lens until the
// scene changes.
bool subject_textured(const af_state &af, double factor) {
    const int32_t n = zo::af_search_regions(af);
    if (af.frame_use == af_use_still_request || n < noise_regions) return false;
    const region_levels level = levels_of(af, af.snapshots.search_min1);
    const double bound = factor * af.search.fine_relative_noise;
    int32_t swung = 0;
    for (int32_t r = 0; r < n; ++r) swung += swing_over_level(af, level, r) > bound;
    return swung >= noise_regions && 2 * swung <= n && !swung_with_the_light(af);
}

// Region r swung beyond texture_factor times its own noise.
bool region_textured(const af_state &af, const region_levels &level, int32_t r) {
    return swing_over_level(af, level, r) > texture_factor * af.search.fine_relative_noise;
}

// Region r's sharpest sample of the frames the rings hold lies strictly
// between the lowest and the highest place they measured: its top lies
// inside the span. A region sharpest at an end (a farther wall beside the
// subject) climbs towards a peak beyond it.
bool top_inside(const af_state &af, int32_t r, int32_t frames) {
    const af_region_statistics &rs = af.region_statistics;
    int32_t top = 0;
    int64_t lowest = INT64_MAX, highest = INT64_MIN;
    for (int32_t a = 0; a < frames; ++a) {
        const int64_t x = zo::af_ring_value(af, rs.position_ring, a, r);
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
        if (zo::af_ring_value(af, rs.fv1_ring, a, r) > zo::af_ring_value(af, rs.fv1_ring, top, r))
            top = a;
    }
    const int64_t x = zo::af_ring_value(af, rs.position_ring, top, r);
    return x > lowest && x < highest;
}

// The search's samples summed over the regions that swung beyond their own
// noise, from the frames of the search the rings still hold. Where samples
// on both sides lie below the largest by more than the sum's noise margin,
// the peak is bracketed; it lies at the middle of the samples within that
// margin of the largest, each weighted by how far it stands above the
// margin's floor. On a peak as broad as the noise, the largest sample alone
// is one draw of it. With inside_only, only the regions whose own top lies
// inside the span are summed: the slope of a region climbing to a peak
// beyond an end tilts the sum's top towards that end, away from the peak the
// others share.
// The sum itself: false where no region swung beyond its own noise.
bool textured_sum(const af_state &af, bool inside_only, int64_t (&value)[zo::af_ring_frames],
                  int64_t (&where)[zo::af_ring_frames], int32_t &frames, double &margin) {
    const int32_t n = zo::af_search_regions(af);
    const af_region_statistics &rs = af.region_statistics;
    const region_levels level = levels_of(af, af.snapshots.search_min1);
    frames = std::clamp<int32_t>(af.search.frames_in_search, 0, zo::af_ring_frames);
    std::fill_n(value, zo::af_ring_frames, 0);
    std::fill_n(where, zo::af_ring_frames, 0);
    double variance = 0.0;
    bool any = false;
    for (int32_t r = 0; r < n; ++r) {
        if (!region_textured(af, level, r) || (inside_only && !top_inside(af, r, frames))) continue;
        const double sd = af.search.fine_relative_noise * level.of(r);
        variance += sd * sd;
        for (int32_t a = 0; a < frames; ++a) {
            value[a] += zo::af_ring_value(af, rs.fv1_ring, a, r);
            if (!any) where[a] = zo::af_ring_value(af, rs.position_ring, a, r);
        }
        any = true;
    }
    // The change common to all regions moves the sum in step with its value.
    int64_t top = 0;
    for (int32_t a = 0; a < frames; ++a) top = std::max(top, value[a]);
    const double common = af.search.fine_common_noise / 65536.0 * static_cast<double>(top);
    margin = fine_noise_factor * std::sqrt(variance + common * common);
    return any;
}

zo::af_sharpest textured_sum_peak(const af_state &af, bool inside_only) {
    int64_t value[zo::af_ring_frames], where[zo::af_ring_frames];
    int32_t frames = 0;
    double margin = 0.0;
    if (!textured_sum(af, inside_only, value, where, frames, margin)) return {};
    return zo::af_top_of_samples(value, where, frames, margin);
}

// The place shows sharp in the summed or the chosen region's samples, or in
// the sum over the regions that swung beyond their own noise: a subject
// before a sky whose regions carry only noise shows in that sum alone.
uint8_t evidence_for(const af_state &af, int32_t target) {
    const uint8_t sides = zo::af_success_evidence(af, target);
    int64_t value[zo::af_ring_frames], where[zo::af_ring_frames];
    int32_t frames = 0;
    double margin = 0.0;
    if (sides == zo::af_falls_both || !textured_sum(af, false, value, where, frames, margin))
        return sides;
    return static_cast<uint8_t>(sides |
                                zo::af_sides_shown(af, where, value, frames, target, margin));
}

bool evidenced(const af_state &af, int32_t target) {
    return evidence_for(af, std::clamp(target, 0, zo::lens_span(af.lens))) == zo::af_falls_both;
}

// Steps continuous focus may take past the pass's own: a pass that would end
// without the evidence may have walked off a broad top whose fall on its
// leading side it has not yet measured.
constexpr int32_t evidence_steps = fine_sweep_limit + rise_steps;

// Continuous focus whose pass would end at target without the evidence, its
// samples showing no fall on the side it leads to, takes another fine step
// there while it may; true when it did.
bool walks_on(af_state &af, int32_t p, int32_t target) {
    const af_search_state &s = af.search;
    const int32_t next = zo::saturate_i32(int64_t{p} - int64_t{s.fine_step} * s.direction);
    if (!continuous(af) || s.fine_samples - held_frames(s) >= evidence_steps || next < 0 ||
        next > zo::lens_span(af.lens))
        return false;
    // Where the side it leads to shows its fall already, more steps there
    // measure nothing new.
    if (evidence_for(af, std::clamp(target, 0, zo::lens_span(af.lens))) & leading_side(s))
        return false;
    af.next_position = next;
    af.results.lens_action = 1;
    return true;
}

struct fine_peak {
    bool rose = false;  // the largest sample rose above an earlier one beyond the margin
    bool confirmed = false;
    // The pass's first sample is its largest and the later ones fell from it
    // beyond the margin: the peak lies behind the start.
    bool behind_start = false;
    bool latest_is_max = false;
    int32_t position = 0;
    int32_t sharpest = 0;  // the largest sample's position
};

// Reads the pass's samples of region c back from the rings, from the last
// frame at the start position (count samples, the latest this frame's) and
// looks for a peak above the margin.
fine_peak find_fine_peak(const af_state &af, int32_t c, int32_t count) {
    const af_search_state &s = af.search;
    const af_region_statistics &rs = af.region_statistics;
    auto value = [&](int32_t i) {
        return int64_t{zo::af_ring_value(af, rs.fv1_ring, count - 1 - i, c)};
    };
    auto where = [&](int32_t i) {
        return int64_t{zo::af_ring_value(af, rs.position_ring, count - 1 - i, c)};
    };
    fine_peak out;
    int32_t top = 0;
    for (int32_t i = 1; i < count; ++i)
        if (value(i) > value(top)) top = i;
    out.latest_is_max = top == count - 1;
    out.position = static_cast<int32_t>(where(top));
    out.sharpest = out.position;
    // Every sample compared carries the change common to all regions.
    const int64_t margin = static_cast<int64_t>(
        fine_noise_factor * zo::af_region_noise(af, static_cast<double>(value(top))));
    if (top == 0 && !entry_before(af, c, count)) {
        for (int32_t i = 1; i < count; ++i)
            out.behind_start = out.behind_start || value(0) - value(i) > margin;
        return out;
    }
    int64_t before = value(0);
    for (int32_t i = 1; i < top; ++i) before = std::min(before, value(i));
    if (top == 0) before = entry_value(af, c, count);
    out.rose = value(top) - before > margin;
    if (top == count - 1) return out;
    int64_t after = value(top + 1);
    for (int32_t i = top + 2; i < count; ++i) after = std::min(after, value(i));
    if (!out.rose || value(top) - after <= margin) return out;
    out.confirmed = true;
    // Before the first sample at the start comes the frame that began the pass.
    const int64_t x0 = top > 0 ? where(top - 1) : entry_position(af, c, count);
    const int64_t y0 = top > 0 ? value(top - 1) : entry_value(af, c, count);
    const int32_t vertex =
        zo::af_parabola_vertex(x0, y0, where(top), value(top), where(top + 1), value(top + 1));
    const int64_t reach = std::max(s.fine_step, 1);
    out.position =
        static_cast<int32_t>(std::clamp<int64_t>(vertex, where(top) - reach, where(top) + reach));
    return out;
}

}  // namespace

namespace zo {

double af_region_noise(const af_state &af, double value) {
    const double own = std::max(af.search.fine_noise, 0);
    const double common = af.search.fine_common_noise / 65536.0 * std::max(value, 0.0);
    return std::sqrt(own * own + common * common);
}

int32_t af_noise_choice(const af_state &af, int32_t c) {
    const int32_t n = af_search_regions(af);
    // The main sweep counts its hold in fine_samples; without one the noise
    // is not known before the fine pass.
    if (af.search.pass == 2 || af.search.fine_samples < hold_samples || c < 0 || c >= n) return c;
    const region_levels level = levels_of(af, af.snapshots.search_min1);
    if (region_textured(af, level, c)) return c;
    // A peak the search found on its first frames lies at or behind its
    // start, where the sweep measured nothing beyond it: a bound, not a
    // place, taken only where no other region's peak was placed.
    const af_peak_state &pk = af.peak_state;
    int32_t best = c;
    bool placed = false;
    double most = 0.0;
    for (int32_t r = 0; r < n; ++r) {
        if (r == c || !af_mask_test(pk.accepted, r) || !region_textured(af, level, r)) continue;
        const bool at_start = af_mask_test(pk.edge_start, r);
        if (at_start && placed) continue;
        const double swing = swing_over_level(af, level, r);
        if (best == c || (!at_start && !placed) || swing > most) best = r, most = swing;
        placed = placed || !at_start;
    }
    return best;
}

void af_start_second_pass(af_state &af, int32_t p, int32_t target) {
    af_search_state &s = af.search;
    const int32_t c = af.peak_state.chosen_region;
    af.peak_state.previous_chosen_region = c;
    af.peak_state.peak1[c] = target;
    // In the main sweep fine_samples counted its own hold.
    if (s.pass != 2) s.sweep_held = s.fine_samples >= hold_samples;
    s.pass = 2;
    s.pass_start = 1;
    s.fine_step = af_fine_step_of(s.coarse_step);
    // Towards the target from the lens's side; at the target, back the way
    // the lens came.
    s.direction = p > target ? 1 : p < target ? -1 : -s.direction;
    if (s.direction == 0) s.direction = 1;
    s.fine_samples = 0;
    s.fine_held = hold_samples;
    s.fine_noise = 0;
    s.fine_common_noise = 0;
    s.fine_relative_noise = 0.0f;
    s.fine_target = target;
    s.search_flags = 1;
    s.reversal_pending = 0;
    af.results.status = af_status_searching;
    af_start_pass(&af);
    const int64_t start = int64_t{target} + 2 * int64_t{s.fine_step} * s.direction;
    af.next_position = static_cast<int32_t>(std::clamp<int64_t>(start, 0, lens_span(af.lens)));
    af.results.lens_action = af.next_position != p;
}

namespace {

// A sweep towards near that goes on past the 300 mm position holds
// the lens for one frame there and measures the noise as the fine pass does:
// a scene that shows no texture above it ends as failed, where its sweep
// would otherwise run on to the near end, noise never falling as a peak
// does. In the main sweep fine_samples counts this check: 1 holding, 2 done.
bool hold_due(const af_state &af, int32_t p) {
    const af_search_state &s = af.search;
    return s.fine_samples == 0 && s.direction == -1 && s.pass == 1 &&
           p > af.range_a.lens_positions[6] && af_search_regions(af) >= noise_regions;
}

// The second frame at the held position: only noise moved the focus values.
bool textureless_after_hold(af_state &af) {
    af_search_state &s = af.search;
    s.fine_samples = hold_samples;
    const af_region_statistics &rs = af.region_statistics;
    // A lens that did not hold still measures focus, not noise.
    if (zo::af_ring_value(af, rs.position_ring, 0, 0) !=
        zo::af_ring_value(af, rs.position_ring, 1, 0))
        return false;
    measure_noise(af, hold_samples);
    if (textured(af, sweep_texture_factor)) return false;
    // On the steep tails of a sharp subject's focus curve the first filter
    // still reads its floor while the second, an octave lower and so wider,
    // already climbs towards focus: its swing above its own noise is texture
    // too.
    const af_search_snapshots &sn = af.snapshots;
    if (!rs.has_filter2 || !rs.fv2_ring || !sn.pass_max2 || !sn.search_min2) return true;
    const double noise2 = frame_noise(af, rs.fv2_ring, sn.search_min2, hold_samples);
    return !swung_beyond(af, sn.pass_max2, sn.search_min2, noise2, sweep_texture_factor);
}

// A search that began well inside the range and swept towards near has left
// the travel between infinity and its start unseen: past the middle, on the
// tail of a far subject's curve, its regions swing as little as a
// textureless scene's.
bool far_side_unswept(const af_state &af) {
    const af_search_state &s = af.search;
    return s.start_position - int64_t{af_range_position(af, 1)} > std::max(s.coarse_step, 1);
}

// The search starts again towards far, its first step from where the first
// one began; its own far end, where a textureless scene's search fails, ends
// it.
void sweep_far_side(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    const int32_t from = s.start_position;
    af_start_search(&af, p);
    s.direction = 1;
    s.fine_samples = hold_samples;
    const int64_t next = int64_t{from} - std::max(s.coarse_step, 1);
    af.next_position = static_cast<int32_t>(std::clamp<int64_t>(next, 0, lens_span(af.lens)));
    af.results.lens_action = af.next_position != p;
}

void main_sweep_step(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    s.stopped = stop_focus_search(&af, p);
    if (s.stopped) return af_finish_search(&af, p);
    // The held frame says nothing of the sweep: it goes on from there.
    const bool held = s.fine_samples == 1;
    if (held && textureless_after_hold(af))
        return far_side_unswept(af) ? sweep_far_side(af, p) : fail(af, p);
    if (held || !af_sweep_ended(af, p)) {
        if (hold_due(af, p)) {
            s.fine_samples = 1;
            af.next_position = p;
            af.results.lens_action = 0;
            return;
        }
        af.next_position = af_next_step_position(&af, p);
        af.results.lens_action = 1;
        return;
    }
    if (!af_select_peak_region(&af)) return af_finish_search(&af, p);
    const int32_t c = af.peak_state.chosen_region;
    const bool filter2 = s.use_filter2_peak && af.region_statistics.has_filter2;
    af_start_second_pass(af, p, filter2 ? af.peak_state.peak2[c] : af.peak_state.peak1[c]);
}

}  // namespace

void af_second_pass_step(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    af_peak_state &pk = af.peak_state;
    if (s.frames_in_search < 255) ++s.frames_in_search;
    if (s.pass != 2) return main_sweep_step(af, p);
    // The descriptors have marked the pass's first frame.
    s.pass_start = 0;
    const int32_t c = pk.previous_chosen_region;
    pk.chosen_region = c >= 0 && c < af_search_regions(af) ? c : -1;
    if (pk.chosen_region < 0) return af_finish_search(&af, p);
    // Samples from the last frame at the start position, this frame's
    // included.
    const int32_t held = held_frames(s);
    const int32_t count = s.fine_samples + 2 - held;
    const bool noise_known = s.fine_samples >= hold_samples;
    const double factor = texture_factor_of(s, s.fine_samples);
    const bool changed = af_scene_changed_during_search(&af);
    if (changed || stop_focus_search(&af, p)) {
        // A second look cut short leaves the first pair's verdict: no
        // texture above the noise, and no peak to go to.
        if (noise_known && s.fine_samples < held) return fail(af, p, !changed);
        // A swing the light made leaves the pass nothing to stand on, before
        // the noise is known or when the scene changed: outside a still
        // request, whose own log goes on measuring, the peak it started from
        // is unproven, and the search starts again or fails as a stop
        // without a peak does.
        if (af.frame_use != af_use_still_request && (changed || !noise_known) &&
            swung_with_the_light(af)) {
            s.concluded = 0;
            return af_finish_search(&af, p);
        }
        // The peak the pass started from stands, unless the scene has shown
        // no texture above the noise. Once the noise is known, a stop before
        // the pass has found a peak above it (and with no bracketed peak in
        // the search's own samples) leaves the peak unproven: a stop that
        // counted a failure fails the search, and one that did not starts it
        // again outside a still request, as any stop does.
        if (!changed && noise_known && textured(af, factor) &&
            (af_restarts_after_stop(af) || s.failure_count != 0) &&
            !af_sharpest_sample(af, af_sample_margin(af)).bracketed) {
            s.concluded = 0;
            return af_finish_search(&af, p);
        }
        const bool concludes = changed || !noise_known || textured(af, factor);
        if (!concludes) return fail(af, p, true);
        const int32_t target = sharpest_or(af, s.fine_target);
        // In continuous focus a pass cut short where nothing shows its peak
        // yet goes on measuring: the coarse peak it would end at is a guess,
        // and on a still scene the change test fires on the pass's own
        // steps. Its own end then decides.
        if (!continuous(af) || evidenced(af, std::clamp(target, 0, lens_span(af.lens))))
            return conclude(af, p, target);
    }
    if (s.fine_samples < 255) ++s.fine_samples;
    if (s.fine_samples == held) {
        measure_noise(af, held);
        const double factor_now = texture_factor_of(s, s.fine_samples);
        if (!textured(af, factor_now) && !subject_textured(af, factor_now)) {
            if (held >= hold_limit || !frames_to_hold_again(af)) return fail(af, p);
            s.fine_held = hold_limit;
        }
    }
    if (s.fine_samples < s.fine_held) {
        af.next_position = p;
        af.results.lens_action = 0;
        return;
    }
    const fine_peak peak = find_fine_peak(af, c, count);
    if (peak.confirmed) {
        s.previous_direction = s.direction;
        s.search_flags = 0;
        pk.peak1[c] = closer_to_sum(af, c, count, peak.sharpest, peak.position);
        return conclude(af, p, pk.peak1[c], true);
    }
    if (peak.behind_start && !af.samples.fine_turned) {
        // The sweep started past the peak: once, it crosses again from this
        // side, through the start and beyond.
        af.samples.fine_turned = 1;
        const int64_t beyond = int64_t{peak.position} - int64_t{s.fine_step} * s.direction;
        return af_start_second_pass(
            af, p, static_cast<int32_t>(std::clamp<int64_t>(beyond, 0, lens_span(af.lens))));
    }
    const int32_t steps = s.fine_samples - held_frames(s);
    const int32_t next = saturate_i32(int64_t{p} - int64_t{s.fine_step} * s.direction);
    // A peak that has not risen above the noise by rise_steps is too broad
    // for the fine steps to resolve.
    const bool more =
        (peak.rose || steps < rise_steps) &&
        (steps < fine_sweep_samples || (peak.latest_is_max && steps < fine_sweep_limit));
    if (more && next >= 0 && next <= lens_span(af.lens)) {
        af.next_position = next;
        af.results.lens_action = 1;
        return;
    }
    // Unresolved. A sample the pass rose to and then fell from by less than
    // the noise is a bump of noise on a flank, not a peak: without the
    // search's own samples bracketing one, nothing stands above the noise.
    auto end_at = [&](int32_t place) {
        if (!walks_on(af, p, place)) conclude(af, p, place);
    };
    const zo::af_sharpest shared_top = textured_sum_peak(af, true);
    if (shared_top.bracketed) return end_at(shared_top.vertex);
    const zo::af_sharpest textured_top = textured_sum_peak(af);
    if (textured_top.bracketed) return end_at(textured_top.vertex);
    const zo::af_sharpest top = zo::af_sharpest_sample(af, zo::af_sample_margin(af));
    if (top.bracketed) return end_at(top.crowded ? top.middle : top.vertex);
    if (!peak.rose) {
        // The chosen region never rose, but the regions that swung beyond
        // their own noise are sharpest at the pass's leading sample: the
        // subject lies on ahead, and the pass walks on towards it. A pass that
        // walked on (past rise_steps) and left them sharpest behind it goes
        // to that measured place, not to the coarse sweep's guess it walked
        // away from.
        if (textured_top.value > 0) {
            const bool leading = std::llabs(int64_t{textured_top.position} - p) <= s.fine_step;
            if (leading && steps < fine_sweep_limit && next >= 0 && next <= lens_span(af.lens)) {
                af.next_position = next;
                af.results.lens_action = 1;
                return;
            }
            if (steps > rise_steps) return end_at(textured_top.position);
        }
        return end_at(sharpest_near(af, top, s.fine_target));
    }
    if (peak.latest_is_max) return end_at(peak.position);
    fail(af, p);
}

}  // namespace zo
