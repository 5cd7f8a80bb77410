// A still request's outcome from its own samples.
#include "af/af_still_request.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "af/af_numeric.h"
#include "af/af_search.h"

namespace zo {

namespace {

// A difference of two places' means counts as real beyond this many standard
// deviations of it.
constexpr double evidence_deviations = 3.0;
// Focus values per unit of brightness that differ by less than this share
// differ by what a change of the light leaves once the brightness is divided
// out (the brightness carries an offset and noise of its own), not by the
// lens: on a scene without texture under a flickering light, frames at one
// place agree more closely than frames under other light.
constexpr double least_difference = 0.02;
// The scale of a focus value per unit of brightness.
constexpr double luma_unit = 65536.0;
// The frames at the end of a request that the log takes from a search still
// running.
constexpr int32_t last_frames = 4;
// The frames a peak found on a flat tail takes to be shown and placed: a
// move beyond it, one back and one between, two frames each.
constexpr int32_t placing_frames = 6;

// A noise measured from few frames says little about the noise: with d
// degrees of freedom the difference over its measured standard deviation
// follows Student's t, whose points at the one-sided level of 0.01 % (3.7
// normal standard deviations) these are, over 3; beyond the table, a curve
// through them down to the normal's point. The measured noise times this
// factor takes the place of the noise in the three-deviation margin. The
// level is stricter than one comparison asks, since the top is the sharpest
// of many places and the luckiest of their draws.
double noise_factor(int32_t d) {
    constexpr double t_points[] = {0.0,  3183.1, 70.7, 22.2, 13.03, 9.68, 8.02,
                                   7.06, 6.44,   6.01, 5.69, 5.45,  5.26, 5.11,
                                   4.99, 4.88,   4.79, 4.71, 4.65,  4.59, 4.54};
    constexpr int32_t tabled = static_cast<int32_t>(std::size(t_points)) - 1;
    const double t = d > tabled ? 3.72 + 16.4 / d : t_points[std::max(d, 0)];
    return t / evidence_deviations;
}

// The same at the one-sided level of 1 %, at least 1: enough to steer the
// lens by, where a wrong reading costs frames and never an outcome.
double steering_factor(int32_t d) {
    constexpr double t_points[] = {0.0, 31.8, 6.96, 4.54, 3.75, 3.36, 3.14, 3.0, 2.9, 2.82, 2.76};
    constexpr int32_t tabled = static_cast<int32_t>(std::size(t_points)) - 1;
    return d > tabled ? 1.0 : std::max(t_points[std::max(d, 0)] / evidence_deviations, 1.0);
}

struct place {
    int32_t position;
    double mean;
    int32_t n;
};

struct reading {
    place places[af_still_request_log::capacity];
    int32_t count = 0;
    int32_t top = -1;
    double noise = -1.0;     // of one sample, as the margins take it; below 0 unknown
    double measured = -1.0;  // of one sample, as measured
    int32_t freedom = 0;     // the degrees of freedom it was measured with
    // The measured noise taken at its word shows a place below the top: a
    // peak worth measuring again, where the margins do not yet show one.
    bool candidate = false;
    bool lower = false;  // a place below the top measured less, beyond the noise
    bool upper = false;
    bool evidence = false;
    // The nearest places on both sides lie within two fine steps of the top
    // (or the top stands at an end of the travel): the peak is placed to
    // within a fine step. Otherwise gap_side is the side to measure, -1 or 1.
    bool placed = false;
    // Within eight fine steps, a far one on the peak's shoulder: what frames
    // that ran out leave to conclude on, at the parabola through the top and
    // those places.
    bool roughly_placed = false;
    int32_t gap_side = 0;
    int32_t vertex = 0;
    // Samples taken since the top's newest one.
    int32_t top_age = 0;
    // The top's height stands as the scene stands now: it was measured more
    // than once, or the newest sample, a place within a fine step of it taken
    // after it, reads as sharp as it within the noise.
    bool standing = false;
};

int32_t frames_left(const af_state &af) {
    return std::max(af.tuning.max_af_iter_still_request - int32_t{af.still_log.frames}, 0);
}

int32_t fine_step(const af_state &af) {
    const int32_t span = lens_span(af.lens);
    const int32_t fine = af_fine_step_of(af.search.coarse_step);
    return fine > 1 ? fine : std::max(span / 160, 1);
}

double margin(double noise, const place &a, const place &b) {
    return std::max(evidence_deviations * noise * std::sqrt(1.0 / a.n + 1.0 / b.n),
                    least_difference * std::max(a.mean, b.mean));
}

// Places on both sides of the top read less by more than the noise allows;
// at an end of the travel the curve's other side lies beyond the lens's
// reach, and the place next to it is the evidence.
bool bracketed(const reading &r, double noise, int32_t span, bool &lower, bool &upper) {
    const place &t = r.places[r.top];
    for (int32_t k = 0; k < r.count; ++k) {
        if (k == r.top || t.mean - r.places[k].mean <= margin(noise, t, r.places[k])) continue;
        (k < r.top ? lower : upper) = true;
    }
    return (lower && upper) || (t.position == 0 && upper) || (t.position == span && lower);
}

// The least-squares parabola, each place weighted by its frames, through
// the places `take` admits around place c, in the values or in their
// logarithms; its vertex kept within [lo, hi] and within the places fitted.
// Without places on both sides of c, or where the fit does not open
// downwards, place c itself.
template <typename admit>
int32_t fitted_vertex(const reading &r, int32_t c, int32_t fine, bool logs, double lo, double hi,
                      admit take) {
    const place &t = r.places[c];
    double sx[5] = {}, sy[3] = {};
    int32_t used = 0, low = t.position, high = t.position;
    for (int32_t k = 0; k < r.count; ++k) {
        const place &q = r.places[k];
        if (!take(k, q)) continue;
        if (logs && !(q.mean > 0.0)) return t.position;
        const double y = logs ? std::log(q.mean) : q.mean;
        const double x = static_cast<double>(q.position - t.position) / fine, w = q.n;
        double xk = w;
        for (int i = 0; i < 5; ++i, xk *= x) sx[i] += xk;
        sy[0] += w * y;
        sy[1] += w * y * x;
        sy[2] += w * y * x * x;
        low = std::min(low, q.position);
        high = std::max(high, q.position);
        ++used;
    }
    if (used < 3 || low == t.position || high == t.position) return t.position;
    // y = a x^2 + b x + e: the normal equations by Cramer's rule.
    auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h,
                   double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double m = det3(sx[4], sx[3], sx[2], sx[3], sx[2], sx[1], sx[2], sx[1], sx[0]);
    if (m == 0.0) return t.position;
    const double a = det3(sy[2], sx[3], sx[2], sy[1], sx[2], sx[1], sy[0], sx[1], sx[0]) / m;
    const double b = det3(sx[4], sy[2], sx[2], sx[3], sy[1], sx[1], sx[2], sy[0], sx[0]) / m;
    if (!(a < 0.0)) return t.position;
    const double v = t.position - b / (2.0 * a) * fine;
    const double from = std::max<double>(low, lo), to = std::min<double>(high, hi);
    return static_cast<int32_t>(std::lround(std::clamp(v, from, std::max(from, to))));
}

// Where the curve tops near place c: the parabola through its nearest places
// on both sides within two fine steps and the others within one and a half;
// kept within a fine step of c. Repeated frames and more places than three
// average the noise out; places farther out would pull the top towards the
// wider tail of a curve whose tails differ.
int32_t vertex_near(const reading &r, int32_t c, int32_t fine) {
    const int32_t at = r.places[c].position;
    const int32_t reach = fine + (fine + 1) / 2;
    return fitted_vertex(r, c, fine, false, at - fine, at + fine, [&](int32_t k, const place &q) {
        const int32_t d = std::abs(q.position - at);
        return d <= reach || (std::abs(k - c) == 1 && d <= 2 * fine);
    });
}

// The log's samples as the regions of `mask` read them (bit k for the k-th
// central region), or as they were summed where the mask holds them all.
using log_values = float[af_still_request_log::capacity];

void values_of(const af_state &af, uint32_t mask, log_values &out) {
    const af_still_request_log &log = af.still_log;
    constexpr int32_t row = af_still_request_log::central_capacity;
    const uint32_t all = (1u << log.central_count) - 1u;
    for (int32_t i = 0; i < log.count; ++i) {
        if (!log.central || (mask & all) == all) {
            out[i] = log.value[i];
            continue;
        }
        double sum = 0.0, luma = 0.0;
        for (int32_t k = 0; k < log.central_count; ++k)
            if (mask & (1u << k)) {
                sum += af.work.still_region_fv1[i * row + k];
                luma += af.work.still_region_luma[i * row + k];
            }
        out[i] = static_cast<float>(luma > 0.0 ? sum / luma * luma_unit : sum);
    }
}

reading read_values(const af_state &af, const log_values &value) {
    const af_still_request_log &log = af.still_log;
    reading r;
    for (int32_t i = 0; i < log.count; ++i) {
        int32_t k = 0;
        while (k < r.count && r.places[k].position != log.position[i]) ++k;
        if (k == r.count) r.places[r.count++] = {log.position[i], 0.0, 0};
        r.places[k].mean += value[i];
        ++r.places[k].n;
    }
    if (r.count == 0) return r;
    std::sort(r.places, r.places + r.count,
              [](const place &a, const place &b) { return a.position < b.position; });
    for (int32_t k = 0; k < r.count; ++k) r.places[k].mean /= r.places[k].n;
    // The noise from the frames taken at one place, bounded from above.
    double squares = 0.0;
    int32_t freedom = 0;
    for (int32_t i = 0; i < log.count; ++i)
        for (int32_t k = 0; k < r.count; ++k)
            if (r.places[k].position == log.position[i]) {
                const double d = value[i] - r.places[k].mean;
                squares += d * d;
            }
    for (int32_t k = 0; k < r.count; ++k) freedom += r.places[k].n - 1;
    r.freedom = freedom;
    if (freedom >= 2) {
        r.measured = std::sqrt(squares / freedom);
        r.noise = r.measured * noise_factor(freedom);
    }
    r.top = 0;
    for (int32_t k = 1; k < r.count; ++k)
        if (r.places[k].mean > r.places[r.top].mean) r.top = k;
    const place &t = r.places[r.top];
    r.vertex = t.position;
    for (int32_t i = 0; i < log.count; ++i)
        if (log.position[i] == t.position) r.top_age = log.count - 1 - i;
    if (r.noise < 0.0) return r;
    const int32_t span = lens_span(af.lens);
    r.evidence = bracketed(r, r.noise, span, r.lower, r.upper);
    r.standing = t.n >= 2;
    for (int32_t k = 0; k < r.count && r.top_age > 0; ++k) {
        const place &q = r.places[k];
        if (k != r.top && q.position == log.position[log.count - 1] &&
            std::abs(q.position - t.position) <= fine_step(af))
            r.standing = r.standing || t.mean - q.mean <= margin(r.noise, t, q);
    }
    // A newest sample within a fine step of a top last measured before it
    // that reads below half of it says the curve fell there further than all
    // but the narrowest side of a still subject's peak falls in a fine step:
    // a subject that moved off the top since its frames there, however many
    // they were, is the likelier reading. The top does not stand; frames that
    // run out then end in a failure at it, not a success.
    if (r.top_age > 0) {
        const int32_t newest = log.position[log.count - 1];
        if (newest != t.position && std::abs(newest - t.position) <= fine_step(af) &&
            2.0 * value[log.count - 1] < t.mean)
            r.standing = false;
    }
    for (int32_t k = 0; k < r.count; ++k)
        r.candidate = r.candidate || t.mean - r.places[k].mean > margin(r.measured, t, r.places[k]);
    if (r.evidence) {
        const int32_t reach = 2 * fine_step(af);
        const int32_t low_gap = r.top > 0 ? t.position - r.places[r.top - 1].position : 0;
        const int32_t high_gap =
            r.top + 1 < r.count ? r.places[r.top + 1].position - t.position : 0;
        r.placed = low_gap <= reach && high_gap <= reach;
        // A far neighbour on the peak's shoulder, risen by a quarter of the
        // top's rise above the lowest place, still shapes the parabola; one out on
        // the tail does not.
        double lowest = t.mean;
        for (int32_t k = 0; k < r.count; ++k) lowest = std::min(lowest, r.places[k].mean);
        auto shoulder = [&](int32_t k) {
            return k < 0 || k >= r.count || 4.0 * (r.places[k].mean - lowest) >= t.mean - lowest;
        };
        r.roughly_placed = low_gap <= 4 * reach && high_gap <= 4 * reach &&
                           (low_gap <= reach || shoulder(r.top - 1)) &&
                           (high_gap <= reach || shoulder(r.top + 1));
        if (!r.placed) r.gap_side = low_gap > high_gap ? -1 : 1;
    }
    if (r.placed) {
        r.vertex = vertex_near(r, r.top, fine_step(af));
    } else if (r.lower && r.upper && r.top > 0 && r.top + 1 < r.count) {
        // The parabola through the top, its nearest places and the next
        // ones beyond them within the wider gap and two fine steps more,
        // kept within half of each gap. Across a gap wider than two fine
        // steps the far place lies on the curve's tail, where a parabola
        // through the values bends away from it and puts the vertex deep in
        // the gap, where the curve reads less than at the top. A focus
        // curve's top is close to a Gaussian: the parabola through the
        // logarithms of the values holds down its tails.
        const place &a = r.places[r.top - 1], &b = r.places[r.top + 1];
        const int32_t fine = fine_step(af);
        const int32_t reach = std::max(t.position - a.position, b.position - t.position) + 2 * fine;
        r.vertex = fitted_vertex(
            r, r.top, fine, true, t.position - (t.position - a.position) / 2.0,
            t.position + (b.position - t.position) / 2.0, [&](int32_t k, const place &q) {
                return std::abs(k - r.top) <= 2 && std::abs(q.position - t.position) <= reach;
            });
    }
    return r;
}

// A central region that reads sharper at a place nearer than the top of what
// the log reads (a larger position, beyond two fine steps), by more than the
// noise allows, sees a nearer subject of its own: summed over the block, a
// sharper background around the subject outweighs it. Of two peaks the
// nearer is the one taken, as the peak choice takes the nearest accepted
// region peak; from then on the log reads the regions that see it, and the
// choice only ever moves nearer. The noise is each region's own, measured
// from its frames at one place, as a share of its top; the regions of one
// scene share its level, so their frames are pooled, where one region's few
// frames would leave the margin many times the noise. Where every region
// carries the same curve their tops are the block's and nothing moves. The
// reading the log goes by.
reading read_log(af_state &af) {
    af_still_request_log &log = af.still_log;
    log_values v;
    values_of(af, log.read_mask, v);
    reading r = read_values(af, v);
    if (!log.central || !af.work.still_region_fv1 || r.noise < 0.0 || log.central_count < 2)
        return r;
    const int32_t reach = 2 * fine_step(af);
    const int32_t at = r.places[r.top].position;
    int32_t tops[af_still_request_log::central_capacity];
    int32_t nearest = at;
    uint32_t seeing = 0;
    reading owns[af_still_request_log::central_capacity];
    double squares = 0.0;
    int32_t freedom = 0;
    for (int32_t k = 0; k < log.central_count; ++k) {
        values_of(af, 1u << k, v);
        owns[k] = read_values(af, v);
        if (owns[k].measured < 0.0) continue;
        const reading &o = owns[k];
        const double rel = o.measured / std::max(o.places[o.top].mean, 1e-30);
        squares += rel * rel * o.freedom;
        freedom += o.freedom;
    }
    if (freedom < 2) return r;
    const double pooled = std::sqrt(squares / freedom) * noise_factor(freedom);
    // Whether the region reads its own top sharper than the log's top by
    // more than the noise allows.
    auto below_at = [&](const reading &own) {
        const place &t = own.places[own.top];
        for (int32_t i = 0; i < own.count; ++i)
            if (own.places[i].position == at &&
                t.mean - own.places[i].mean > margin(pooled * t.mean, t, own.places[i]))
                return true;
        return false;
    };
    // Within two fine steps a region's top can stray from the block's by
    // noise alone; a nearer one there counts only where another region's
    // own top lies farther, beyond the noise too: two peaks, and the sum's
    // top a blend between them, sharp in neither.
    bool farther = false;
    for (int32_t k = 0; k < log.central_count; ++k)
        if (owns[k].noise >= 0.0 && owns[k].places[owns[k].top].position < at)
            farther = farther || below_at(owns[k]);
    for (int32_t k = 0; k < log.central_count; ++k) {
        const reading &own = owns[k];
        if (own.noise < 0.0) continue;
        const int32_t top = own.places[own.top].position;
        if (top <= at || (top <= at + reach && !farther) || !below_at(own)) continue;
        seeing |= 1u << k;
        tops[k] = top;
        nearest = std::max(nearest, top);
    }
    uint32_t mask = 0;
    for (int32_t k = 0; k < log.central_count; ++k)
        if ((seeing & (1u << k)) && tops[k] >= nearest - reach) mask |= 1u << k;
    if (mask == 0 || mask == log.read_mask) return r;
    log.read_mask = static_cast<uint16_t>(mask);
    values_of(af, mask, v);
    return read_values(af, v);
}

// The regions the log reads, chosen at its first sample and kept for the
// request: the central block of three by three regions around the centre
// where the grid has one, else the central cross (centre, above, left,
// right, below) where the layout names it, as the peak choice prefers a
// central region's peak; otherwise, or where they read no focus value,
// every search region. Summed over every region, a sharper background
// around a nearer subject outweighs it, and the log would take the
// background's peak; the block averages more of the noise than the cross.
int32_t log_regions(const af_state &af, int32_t (&out)[af_still_request_log::central_capacity]) {
    const int32_t n = af_search_regions(af);
    const af_region_layout &l = af.layout;
    const int32_t a = af.window.columns, b = af.window.rows;
    if (a >= 3 && b >= 3 && a * b <= n && l.centre >= 0 && l.centre < a * b) {
        const int32_t row = l.centre / a, column = l.centre % a;
        if (row >= 1 && row + 1 < b && column >= 1 && column + 1 < a) {
            int32_t k = 0;
            for (int32_t y = row - 1; y <= row + 1; ++y)
                for (int32_t x = column - 1; x <= column + 1; ++x) out[k++] = y * a + x;
            return k;
        }
    }
    const int32_t cross[] = {l.centre, l.above, l.left, l.right, l.below};
    for (int32_t r : cross)
        if (r < 0 || r >= n) return 0;
    std::copy(std::begin(cross), std::end(cross), out);
    return static_cast<int32_t>(std::size(cross));
}

void take_sample(af_state &af, int32_t p) {
    af_still_request_log &log = af.still_log;
    if (log.count >= af_still_request_log::capacity) return;
    int32_t central[af_still_request_log::central_capacity];
    const int32_t m = log_regions(af, central);
    double sum = 0.0, luma = 0.0;
    auto add = [&](int32_t r) {
        sum += af.region_statistics.fv1[r];
        luma += af.region_statistics.luma[r];
    };
    for (int32_t k = 0; k < m; ++k) add(central[k]);
    if (log.count == 0) {
        log.central = m > 0 && sum > 0.0 && luma > 0.0;
        log.central_count = static_cast<uint8_t>(m);
        log.read_mask = static_cast<uint16_t>((1u << m) - 1u);
    }
    constexpr int32_t row = af_still_request_log::central_capacity;
    for (int32_t k = 0; k < m && k < row && af.work.still_region_fv1; ++k) {
        af.work.still_region_fv1[log.count * row + k] = af.region_statistics.fv1[central[k]];
        af.work.still_region_luma[log.count * row + k] = af.region_statistics.luma[central[k]];
    }
    if (!(log.central && m > 0)) {
        sum = luma = 0.0;
        for (int32_t r = 0; r < af_search_regions(af); ++r) add(r);
    }
    // Per unit of brightness: a light that flickers from frame to frame
    // moves the focus values with it, and no lens position made that.
    log.position[log.count] = p;
    log.value[log.count] = static_cast<float>(luma > 0.0 ? sum / luma * luma_unit : sum);
    ++log.count;
}

void conclude(af_state &af, int32_t p, uint8_t status, int32_t at) {
    af_still_request_log &log = af.still_log;
    log.outcome = status;
    log.final_position = std::clamp(at, 0, lens_span(af.lens));
    if (status == af_status_success) {
        log.evidenced = 1;
        log.evidenced_at = log.final_position;
    }
    af.results.status = status;
    af.next_position = log.final_position;
    af.results.lens_action = af.next_position != p;
    af.results.final_position_reached = 1;
    af.search.stopped = 1;
    // A success the search itself concluded keeps its conclusion: the range
    // calibration learns from it.
    if (status != af_status_success || log.driving) af.search.concluded = 0;
    af.still_done = 1;
    af.still_iterations = 0;
}

// The last place on one side of the top that reads as sharp as the top
// within the noise, walking out from it, and how many such places there are.
struct flat_run {
    int32_t last;
    int32_t places;
};

flat_run flat_side(const reading &r, int32_t dir) {
    const place &t = r.places[r.top];
    flat_run out{t.position, 0};
    for (int32_t k = r.top + dir; k >= 0 && k < r.count; k += dir) {
        if (t.mean - r.places[k].mean > margin(r.noise, t, r.places[k])) break;
        out.last = r.places[k].position;
        ++out.places;
    }
    return out;
}

// A climb's grown step after rising over `gap`: twice it, from one fine step
// to twice the reach a peak is placed within.
int32_t grown_step(int32_t gap, int32_t fine) {
    return std::clamp(2 * gap, fine, 4 * fine);
}

// Where the noise is known, the step on from a top at the edge of what was
// measured, towards `dir`, once the curve rose into it from the place behind
// by more than the noise, or twice in a row by the measured noise at the
// steering level: twice the step it rose over, so that a long rise
// takes few places; one fine step otherwise. It grows to twice the reach a
// peak is placed within and no further: a step past the peak then leaves the
// fall beyond it near enough for one place between to close in, finely. A
// step past the peak needs the frames to close in after it: with fewer left
// than placing a peak takes, the climb goes on finely.
int32_t rising_step(const af_state &af, const reading &r, int32_t dir, int32_t fine) {
    const int32_t behind = r.top - dir;
    if (r.noise < 0.0 || behind < 0 || behind >= r.count || frames_left(af) < placing_frames)
        return fine;
    const place &t = r.places[r.top], &b = r.places[behind];
    if (t.mean - b.mean <= margin(r.noise, t, b)) {
        // The margins of evidence, with the few degrees of freedom a climb
        // measured once a place leaves them, are many times the noise and
        // hide the rise: a climb on a rise that was plain all along then
        // went one fine step a place and ran out of frames short of the
        // peak. Two rises in a row, each shown by the measured noise at the
        // steering level, are a rise to grow the step on.
        const int32_t before = behind - dir;
        if (before < 0 || before >= r.count) return fine;
        const place &c = r.places[before];
        const double steering = r.measured * steering_factor(r.freedom);
        if (t.mean - b.mean <= margin(steering, t, b) || b.mean - c.mean <= margin(steering, b, c))
            return fine;
    }
    return grown_step(std::abs(t.position - b.position), fine);
}

// The first place on a side of the top with none measured yet. Where a
// grown step is not due and the frames left could not both climb on and
// place a peak, two fine steps, the reach a peak is placed within, instead
// of one: that place is the top's placing neighbour on this side whatever it
// reads, and reads a fall sooner above the noise. A climb of one fine step
// a place from a top reached late found the peak, then ran out of frames
// with a side still bare, or its neighbour there within the margins. Not in
// the last two frames, which the longer move would spend before its place
// is measured, leaving the lens on an unmeasured place at the limit.
int32_t first_step_out(const af_state &af, const reading &r, int32_t dir, int32_t fine) {
    const int32_t step = rising_step(af, r, dir, fine);
    const int32_t left = frames_left(af);
    return step == fine && left < 2 * placing_frames && left > 2 ? 2 * fine : step;
}

// How three places rising towards a top are read to find it: by the
// logarithms of their values (a Gaussian's top and shoulders are a parabola
// there) or by their reciprocals (so is a slow tail's, one falling off as
// 1 / (1 + (x / w)^2), whose logarithms bend upwards, away from any top).
enum class top_reading : uint8_t { logarithms, reciprocals };

// Where the parabola through three places rising towards `dir`, read as
// `how` says, tops, as a distance on from the last of them; -1 where the
// three do not bend down towards a top ahead.
double top_ahead(const place &c, const place &b, const place &t, int32_t dir, top_reading how) {
    if (!(c.mean > 0.0 && b.mean > 0.0 && t.mean > 0.0)) return -1.0;
    auto read = [&](const place &q) {
        return how == top_reading::logarithms ? std::log(q.mean / t.mean) : 1.0 - t.mean / q.mean;
    };
    const double x1 = dir * (c.position - t.position), x2 = dir * (b.position - t.position);
    const double y1 = read(c), y2 = read(b);
    // y = a x^2 + e x through (x1, y1), (x2, y2) and (0, 0).
    const double d = x1 * x2 * (x1 - x2);
    if (d == 0.0) return -1.0;
    const double a = (y1 * x2 - y2 * x1) / d;
    const double e = (y2 * x1 * x1 - y1 * x2 * x2) / d;
    if (!(a < 0.0) || !(e > 0.0)) return -1.0;
    return -e / (2.0 * a);
}

// A peak rises many noise deviations above its tails: a top that stands
// fewer than this many above the lowest place measured is still out on a
// tail.
constexpr double tail_deviations = 10.0;

// The step on from a top at the edge of what was measured, towards `dir`.
// Out on a tail (the top still within tail_deviations of the measured noise
// above the lowest place), where the curve rose into the top from the place
// behind by more than a change of the light leaves and the frames left can
// still place a peak beyond with frames to spare, the gap it rose over again:
// halved at every place, a climb up a long tail went ever shorter steps and
// ran out of frames short of the peak. The three places of the rise, bending
// down towards a top in their logarithms, shorten it to where that top lies.
// Nearer a peak, half the gap; but where the reciprocals of the three bend
// towards a top, with the same frames to spare, the step goes there, no
// farther than the gap: halving from a steep rise on a slow tail went a fine
// step a place from half the peak's height up, and the frames ran out below
// the top. With fewer frames left the halving closes in on what it has.
// Between a fine step and the widest.
int32_t climb(const af_state &af, const reading &r, int32_t dir, int32_t fine, int32_t widest) {
    const place &t = r.places[r.top], &b = r.places[r.top - dir];
    const int32_t gap = std::abs(t.position - b.position);
    double lowest = t.mean;
    for (int32_t k = 0; k < r.count; ++k) lowest = std::min(lowest, r.places[k].mean);
    const bool spare = frames_left(af) >= 2 * placing_frames;
    const bool tail = r.measured >= 0.0 && spare && t.mean - b.mean > margin(0.0, t, b) &&
                      t.mean - lowest < tail_deviations * r.measured;
    const int32_t before = r.top - 2 * dir;
    const bool three = before >= 0 && before < r.count;
    if (!tail) {
        const double ahead = spare && three
                                 ? top_ahead(r.places[before], b, t, dir, top_reading::reciprocals)
                                 : -1.0;
        if (ahead < 0.0) return std::clamp(gap / 2, fine, widest);
        return std::clamp(static_cast<int32_t>(std::lround(std::min<double>(ahead, gap))), fine,
                          widest);
    }
    double step = gap;
    if (three) {
        const double ahead = top_ahead(r.places[before], b, t, dir, top_reading::logarithms);
        if (ahead >= 0.0) step = std::min(step, ahead);
    }
    return std::clamp(static_cast<int32_t>(std::lround(step)), fine, widest);
}

// The frames at the top that may be spent to show a near place below it.
constexpr int32_t staying_frames = 3;

// A place within two fine steps of the top on side `dir` that reads below it
// by more than the margin would be, with up to staying_frames more frames at
// the top and the noise as measured now.
bool shown_by_staying(const af_state &af, const reading &r, int32_t dir) {
    if (r.measured <= 0.0 || frames_left(af) < staying_frames) return false;
    const place &t = r.places[r.top];
    const int32_t reach = 2 * fine_step(af);
    for (int32_t k = r.top + dir; k >= 0 && k < r.count; k += dir) {
        const place &q = r.places[k];
        if (std::abs(q.position - t.position) > reach) break;
        for (int32_t e = 1; e <= staying_frames; ++e) {
            const place more{t.position, t.mean, t.n + e};
            if (t.mean - q.mean > margin(r.measured * noise_factor(r.freedom + e), more, q))
                return true;
        }
    }
    return false;
}

// Where to measure next: beyond the places on a side of the top that read as
// sharp as it, on the side without a place below the top by more than the
// noise. The step grows with the flat run already walked, up to twice the
// coarse step: a flat tail says the peak lies far; from the edge of a rise, it
// grows with the rise (rising_step). First the side whose nearest
// place reads higher, where the peak may lie, else the side with more travel
// left; a side at the end of the travel is done.
int32_t next_place(const af_state &af, const reading &r) {
    const place &t = r.places[r.top];
    // Without a noise measured, the top measured again measures it.
    if (r.noise < 0.0) return t.position;
    const int32_t span = lens_span(af.lens);
    const int32_t fine = fine_step(af);
    // A peak shown but placed no closer than its far neighbours: a fine step
    // from the top towards the wider gap.
    if (r.evidence) return std::clamp(t.position + r.gap_side * fine, 0, span);
    const int32_t widest = std::max(2 * af.search.coarse_step, 4 * fine);
    // Nothing measured differs from the top beyond the noise: a flat tail,
    // whose sharpest place is only the luckiest draw. The peak lies in the
    // travel not yet measured, the larger part first.
    if (!r.lower && !r.upper) {
        // Unless the noise as measured shows a peak: measured again, the top
        // and the noise tell whether it stands. A top at the edge of what was
        // measured is a direction instead.
        const bool inside = r.top > 0 && r.top + 1 < r.count;
        if (r.candidate && inside) return t.position;
        if (r.candidate && r.count > 1) {
            const int32_t dir = r.top == 0 ? -1 : 1;
            const int32_t to =
                std::clamp(t.position + dir * climb(af, r, dir, fine, widest), 0, span);
            if (to != t.position) return to;
        }
        const int32_t low = r.places[0].position, high = r.places[r.count - 1].position;
        if (low == 0 && high == span) return t.position;
        // The steps cover the rest of the travel in the moves left, each of
        // which takes two frames, keeping a few moves to place a peak found;
        // no longer than twice the widest step, which a peak's tails span.
        const int32_t rest = std::max(low, span - high);
        const int32_t moves = std::max((frames_left(af) - placing_frames) / 2, 1);
        const int32_t step = std::clamp(rest / moves, widest, 2 * widest);
        return low > span - high ? std::max(low - step, 0) : std::min(high + step, span);
    }
    int32_t target[2] = {-1, -1};
    const int32_t dirs[2] = {-1, 1};
    const bool wanted[2] = {!r.lower, !r.upper};
    for (int i = 0; i < 2; ++i) {
        if (!wanted[i]) continue;
        // A near place on this side that a few more frames at the top would
        // show below it: the frames there, one each, cost less than moves
        // away, two frames each, down a slope the few degrees of freedom
        // would need far down.
        if (shown_by_staying(af, r, dirs[i])) return t.position;
        // The nearest place on this side, within the longest climbing step,
        // already reads below the top by the measured noise at the steering
        // level: the curve falls there. The margins of evidence may still
        // read it as flat, and a walk on beyond it, in growing steps, would
        // walk down the fall and leave the peak behind (a grown step that
        // crossed the peak did so until the frames ran out). The top
        // measured again narrows the margins instead.
        const int32_t k = r.top + dirs[i];
        if (r.measured >= 0.0 && k >= 0 && k < r.count &&
            std::abs(r.places[k].position - t.position) <= 4 * fine &&
            t.mean - r.places[k].mean >
                margin(r.measured * steering_factor(r.freedom), t, r.places[k])) {
            target[i] = t.position;
            continue;
        }
        const flat_run run = flat_side(r, dirs[i]);
        const int32_t walked = std::abs(run.last - t.position);
        // No place on this side yet: the top is the edge of a rise.
        const int32_t step = run.places == 0 ? first_step_out(af, r, dirs[i], fine)
                                             : std::clamp(walked, fine, widest);
        const int32_t to = std::clamp(run.last + dirs[i] * step, 0, span);
        if (to != run.last) target[i] = to;
    }
    if (target[0] < 0) return target[1] < 0 ? t.position : target[1];
    if (target[1] < 0) return target[0];
    const place *lo = r.top > 0 ? &r.places[r.top - 1] : nullptr;
    const place *hi = r.top + 1 < r.count ? &r.places[r.top + 1] : nullptr;
    if (lo && hi && lo->mean != hi->mean) return lo->mean > hi->mean ? target[0] : target[1];
    if (!lo || !hi) return lo ? target[1] : target[0];
    return t.position > span - t.position ? target[0] : target[1];
}

// The place nearest `to` within a fine step of it is a peak of its own: the
// sharpest of the places between the nearest ones on both sides that read
// less than it by more than the noise (one of them may be beyond an end of
// the travel), and those lie within two fine steps of it. Of two peaks the
// search may choose either. The place's index, -1 without such a peak.
int32_t local_peak(const af_state &af, const reading &r, int32_t to) {
    if (r.noise < 0.0) return -1;
    const int32_t fine = fine_step(af);
    const int32_t span = lens_span(af.lens);
    int32_t c = -1;
    for (int32_t k = 0; k < r.count; ++k)
        if (std::abs(r.places[k].position - to) <= fine &&
            (c < 0 || r.places[k].mean > r.places[c].mean))
            c = k;
    if (c < 0) return -1;
    const place &t = r.places[c];
    auto side = [&](int32_t dir) {
        for (int32_t k = c + dir; k >= 0 && k < r.count; k += dir) {
            const place &q = r.places[k];
            if (q.mean > t.mean) return false;
            if (t.mean - q.mean > margin(r.noise, t, q)) return true;
        }
        return (dir < 0 && t.position == 0) || (dir > 0 && t.position == span);
    };
    const bool low_near = c == 0 || t.position - r.places[c - 1].position <= 2 * fine;
    const bool high_near = c + 1 == r.count || r.places[c + 1].position - t.position <= 2 * fine;
    return side(-1) && side(1) && low_near && high_near ? c : -1;
}

// A peak shown and placed is the sharpest of the places measured, not yet
// the sharpest of the curve: beyond a fall on one side of it the log may
// read a second rise, the shoulder of another peak whose top no place
// stands near. With two peaks of unequal height the higher is focus, and a
// shoulder says nothing of how high its peak stands. The frames it takes to
// look: a move there, and one back to the top should it read lower, with a
// peak's placing to spare should it read higher.
constexpr int32_t looking_frames = placing_frames + 2;

// Where to look at the highest place beyond a fall on either side of the
// top that rises above the fall by more than the noise as measured (a look
// costs frames, not a wrong outcome: the few degrees of freedom that widen
// the margins of evidence would hide most shoulders) and has no place
// within two fine steps on some side: on from it, growing as a climb does,
// where it is the last place measured on its side; otherwise into its wider
// gap, halfway to the neighbour that reads higher. -1 where no such place
// is, or where the frames or the log's room do not allow a look.
int32_t rival_place(const af_state &af, const reading &r) {
    if (r.noise < 0.0 || frames_left(af) < looking_frames ||
        af.still_log.count >= af_still_request_log::capacity)
        return -1;
    const int32_t fine = fine_step(af);
    const int32_t span = lens_span(af.lens);
    int32_t best = -1, to = -1;
    for (const int32_t dir : {-1, 1}) {
        int32_t valley = -1, rise = -1;
        for (int32_t k = r.top + dir; k >= 0 && k < r.count; k += dir) {
            const place &q = r.places[k];
            if (rise >= 0) {
                if (q.mean > r.places[rise].mean) rise = k;
            } else if (valley < 0 || q.mean < r.places[valley].mean) {
                valley = k;
            } else if (q.mean - r.places[valley].mean > margin(r.measured, q, r.places[valley])) {
                rise = k;
            }
        }
        if (rise < 0 || (best >= 0 && r.places[rise].mean <= r.places[best].mean)) continue;
        const place &q = r.places[rise];
        const bool outer = dir < 0 ? rise == 0 : rise == r.count - 1;
        int32_t target = -1;
        if (outer && q.position != (dir < 0 ? 0 : span)) {
            const int32_t behind = std::abs(q.position - r.places[rise - dir].position);
            target = std::clamp(q.position + dir * grown_step(behind, fine), 0, span);
        } else {
            double higher = 0.0;
            for (const int32_t side : {-1, 1}) {
                const int32_t k = rise + side;
                if (k < 0 || k >= r.count ||
                    std::abs(r.places[k].position - q.position) <= 2 * fine)
                    continue;
                if (target < 0 || r.places[k].mean > higher) {
                    higher = r.places[k].mean;
                    target = (q.position + r.places[k].position) / 2;
                }
            }
        }
        if (target < 0) continue;
        best = rise;
        to = target;
    }
    return to;
}

// A peak shown and placed where the search turned soon after its fall: on
// that side the travel past the few places beyond the top was never read,
// and a higher peak there, of two unequal ones the focus, went unseen. The
// frames a look takes: a move out and one back to the top, with a peak's
// placing to spare should it read higher.
constexpr int32_t beyond_frames = looking_frames + 2;

// The top measured again after a walk away from it reads as sharp as it did
// before, within the noise as measured: otherwise a subject moving in depth
// left it in the frames the walk took.
bool still_there(const af_state &af, const reading &r) {
    const af_still_request_log &log = af.still_log;
    const place &t = r.places[r.top];
    if (r.measured < 0.0 || t.n < 2 || !(t.mean > 0.0)) return false;
    log_values value;
    values_of(af, log.read_mask, value);
    double before = 0.0, newest = 0.0;
    int32_t n = 0;
    for (int32_t i = 0; i < log.count; ++i) {
        if (log.position[i] != t.position) continue;
        if (i == log.count - 1) {
            newest = value[i];
        } else {
            before += value[i];
            ++n;
        }
    }
    if (n == 0 || !(before > 0.0)) return false;
    before /= n;
    const double relative = r.measured / t.mean;
    const double allowed =
        std::max(evidence_deviations * relative * std::sqrt(1.0 + 1.0 / n), least_difference);
    return (before - newest) / before <= allowed;
}

// A visit: the frames the lens stood at one place with no move between. At
// `pos`, the sums and counts of the frames of its newest visit and of those
// before it.
struct visits {
    double now = 0.0, then = 0.0;
    int32_t a = 0, b = 0;
};

visits visits_at(const af_still_request_log &log, const float *value, int32_t pos) {
    int32_t last = log.count - 1;
    while (last >= 0 && log.position[last] != pos) --last;
    int32_t first = last;
    while (first > 0 && log.position[first - 1] == pos) --first;
    visits v;
    for (int32_t i = 0; i < log.count; ++i) {
        if (log.position[i] != pos) continue;
        if (i >= first) {
            v.now += value[i];
            ++v.a;
        } else {
            v.then += value[i];
            ++v.b;
        }
    }
    return v;
}

// A top left standing when the frames ran out holds its height as the scene
// stands now: measured in more than one visit, its newest reads as sharp as
// those before, within the noise of the frames within a visit. Frames visits
// apart on a subject drifting in depth differ by the drift as well, so the
// noise pooled over each place's frames grows with the very fall it is to
// show: a top measured sharp early, then a little lower once the subject
// had moved on, stood on it, and the frames spent elsewhere since let the
// subject move further. Frames within a visit lie a frame apart. Where no
// visit has two frames, or the top one visit only, nothing shows a fall.
bool height_holds(const af_state &af, const reading &r) {
    const af_still_request_log &log = af.still_log;
    if (r.count == 0) return true;
    log_values value;
    values_of(af, log.read_mask, value);
    const visits v = visits_at(log, value, r.places[r.top].position);
    if (v.a == 0 || v.b == 0) return true;
    double squares = 0.0;
    int32_t freedom = 0;
    for (int32_t s = 0; s < log.count;) {
        int32_t e = s + 1;
        while (e < log.count && log.position[e] == log.position[s]) ++e;
        double mean = 0.0;
        for (int32_t i = s; i < e; ++i) mean += value[i];
        mean /= e - s;
        for (int32_t i = s; i < e; ++i) squares += (value[i] - mean) * (value[i] - mean);
        freedom += e - s - 1;
        s = e;
    }
    if (freedom < 1) return true;
    const double then = v.then / v.b;
    const double allowed = std::max(
        evidence_deviations * std::sqrt(squares / freedom) * std::sqrt(1.0 / v.a + 1.0 / v.b),
        least_difference * then);
    return then - v.now / v.a <= allowed;
}

// The top is still the top as the scene stands now. Each place measured in
// more than one visit: its newest visit against those before. A still scene
// reads them alike within the noise, either way; a subject drifting in depth
// off the top reads them lower at every place, the top among them, by
// amounts that agree with each other better than the noise allows for no
// move at all. The top of the averages is then where the subject was.
bool top_holds(const af_state &af, const reading &r) {
    const af_still_request_log &log = af.still_log;
    if (r.noise < 0.0 || r.count == 0) return true;
    log_values value;
    values_of(af, log.read_mask, value);
    double sum = 0.0, squares = 0.0;
    int32_t k = 0;
    bool all_lower = true, top_seen = false;
    for (int32_t c = 0; c < r.count; ++c) {
        const visits v = visits_at(log, value, r.places[c].position);
        if (v.a == 0 || v.b == 0 || !(v.then > 0.0)) continue;
        const double d = (v.now / v.a - v.then / v.b) / (v.then / v.b);
        all_lower = all_lower && d < 0.0;
        top_seen = top_seen || c == r.top;
        sum += d;
        squares += d * d;
        ++k;
    }
    if (k < 4 || !all_lower || !top_seen) return true;
    const double mean = sum / k;
    const double spread = std::sqrt(std::max(squares - k * mean * mean, 0.0) / (k - 1));
    return -mean <= evidence_deviations * steering_factor(k - 1) * spread / std::sqrt(k);
}

// The share of its top by which a reading rises there above its lowest
// place; 0 where the top reads nothing.
double rise_share(const reading &r, const place &top) {
    if (!(top.mean > 0.0)) return 0.0;
    double low = top.mean;
    for (int32_t k = 0; k < r.count; ++k) low = std::min(low, r.places[k].mean);
    return (top.mean - low) / top.mean;
}

// The centre region, which the peak choice prefers, sees the top: it reads
// sharper there than at some place measured, by more than its own noise
// allows, and by at least half the share the reading rises by. Summed over
// the block, a sharper background around a subject outweighs it; where the
// subject stands nearer than every place measured, its regions read a flat
// tail at all of them and never see the nearer peak that would narrow the
// log to them, while the background's peak stands in the sum. A region
// carrying the block's curve rises as the block does; one with a curve of
// its own, out of focus everywhere, rises by a small share, however many
// frames pin that share down. A success there would leave the centre
// blurred: the request fails at the top instead, where the lens goes all
// the same. Where the log reads regions without the centre, those decide.
bool centre_sees_top(const af_state &af, const reading &r) {
    const af_still_request_log &log = af.still_log;
    if (!log.central || !af.work.still_region_fv1 || log.central_count < 2 || r.count == 0)
        return true;
    const int32_t centre = log.central_count == 9 ? 4 : 0;
    if (!(log.read_mask & (1u << centre))) return true;
    log_values v;
    values_of(af, 1u << centre, v);
    const reading own = read_values(af, v);
    if (own.measured < 0.0) return false;
    const int32_t at = r.places[r.top].position;
    int32_t k = 0;
    while (k < own.count && own.places[k].position != at) ++k;
    if (k == own.count) return false;
    const place &t = own.places[k];
    if (2.0 * rise_share(own, t) < rise_share(r, r.places[r.top])) return false;
    const double noise = own.measured * steering_factor(own.freedom);
    for (int32_t i = 0; i < own.count; ++i)
        if (t.mean - own.places[i].mean > margin(noise, t, own.places[i])) return true;
    return false;
}

// The side the log walks past its top, -1 or 1; 0 before a walk.
int32_t walking_side(const af_still_request_log &log) {
    return log.beyond_side == 1 ? -1 : log.beyond_side == 2 ? 1 : 0;
}

// Where to look past a placed top: on the side where the places measured
// reach least far beyond it, less than the widest step, already read below
// half of it (a fall was seen there) and the travel goes on, the widest step
// on from the last of them. Once a look is taken the walk goes on that way,
// a widest step a place, while the top stays the top, the walk reaches less
// than three widest steps past it and the frames allow; a rise met on the
// way is the rival's to follow. Only where the search swept to its top from
// farther than half the widest step, a coarse step (a top found in the
// start's own swing has travel read on both sides), and the frames at one
// place agree to within a change of the light's share (where they scatter,
// the scene may be moving, and a walk's frames let it drift off the top).
// -1 where no look is due, or where the frames or the log's room do not
// allow one.
int32_t beyond_place(const af_state &af, const reading &r) {
    const af_still_request_log &log = af.still_log;
    if (r.noise < 0.0 || r.count == 0 || frames_left(af) < beyond_frames ||
        log.count + 2 > af_still_request_log::capacity)
        return -1;
    const int32_t span = lens_span(af.lens);
    const int32_t fine = fine_step(af);
    const int32_t widest = std::max(2 * af.search.coarse_step, 4 * fine);
    const place &t = r.places[r.top];
    if (!(r.measured <= least_difference * t.mean) ||
        std::abs(t.position - log.position[0]) <= widest / 2)
        return -1;
    const int32_t side = walking_side(log);
    if (side != 0 && t.position != log.position[log.beyond_from]) return -1;
    int32_t to = -1, shortest = widest;
    for (const int32_t dir : {-1, 1}) {
        if (side != 0 && dir != side) continue;
        const place &e = r.places[dir < 0 ? 0 : r.count - 1];
        const int32_t reach = std::abs(e.position - t.position);
        const int32_t room = dir < 0 ? e.position : span - e.position;
        if (side == 0 && (reach >= shortest || !(2.0 * e.mean < t.mean))) continue;
        if (reach >= 3 * widest || room < fine) continue;
        shortest = reach;
        to = std::clamp(e.position + dir * widest, 0, span);
    }
    return to;
}

// The outcome where the log shows a peak, or where its frames ran out (at
// the sharpest place measured); otherwise the next place to measure.
void step_from_log(af_state &af, int32_t p, const reading &r) {
    af_still_request_log &log = af.still_log;
    // A peak shown above the noise stands once the log places it between
    // near neighbours. When the frames run out, neighbours within eight fine
    // steps on its shoulders do; one farther may leave the peak anywhere in the gap beside
    // the top: no success, the lens goes to the sharpest place measured.
    const bool last = log.frames >= af.tuning.max_af_iter_still_request;
    // The places around the top show it sharpest as the scene stood when
    // each was measured. A top measured before the moves a peak takes to be
    // placed may have moved since (a subject walking in depth leaves its old
    // sharpest place behind): it is measured again before it stands. When
    // the frames have run out it stands only where its height still does (a
    // single old reading may be a moving subject's, or the luckiest draw of
    // many places); otherwise the request fails at it.
    // A top the log walked away from to look beyond it is measured again
    // before it stands, whatever its age, and must read as before.
    const bool walked = r.count > 0 && log.beyond_side != 0 &&
                        r.places[r.top].position == log.position[log.beyond_from];
    const bool fresh =
        walked ? r.top_age == 0 && still_there(af, r) : 2 * r.top_age < placing_frames;
    int32_t rival = r.evidence && r.placed ? rival_place(af, r) : -1;
    if (r.evidence && r.placed && rival < 0) {
        // No success before the look: a success is final.
        rival = beyond_place(af, r);
        if (rival >= 0 && log.beyond_side == 0) {
            const int32_t at = r.places[r.top].position;
            log.beyond_side = rival < at ? 1 : 2;
            for (int32_t i = 0; i < log.count; ++i)
                if (log.position[i] == at) log.beyond_from = static_cast<uint8_t>(i);
        }
    }
    if (r.evidence && (r.placed || (last && r.roughly_placed)) &&
        (fresh || (last && r.standing && height_holds(af, r))) && rival < 0 && top_holds(af, r) &&
        centre_sees_top(af, r)) {
        conclude(af, p, af_status_success, r.vertex);
        return;
    }
    if (last) {
        // At the sharpest place measured; where nothing measured differs
        // beyond the noise, that is no place, and the lens goes back to where
        // the request found it. The noise as measured from a few frames
        // decides here, not the wider margins of evidence: a climb from a
        // far tail up to the peak, its places measured once each, shows no
        // slope by those, and the lens would go back to the tail.
        const bool slope = r.lower || r.upper || r.candidate;
        conclude(af, p, af_status_failed,
                 !r.count ? p
                 : slope  ? r.places[r.top].position
                          : af.still_log.position[0]);
        return;
    }
    log.asked = !r.count                 ? p
                : rival >= 0             ? rival
                : r.evidence && r.placed ? r.places[r.top].position
                                         : next_place(af, r);
    log.asked_waits = 0;
    af.next_position = log.asked;
    af.results.lens_action = log.asked != p;
    af.results.status = r.count ? af_status_searching : af_status_search_started;
}

}  // namespace

void af_still_request_begin(af_state &af, uint32_t frame_use, bool new_request) {
    af_still_request_log &log = af.still_log;
    if (log.idle_published && af.results.status == af_status_search_started)
        af.results.status = af_status_idle;
    log.idle_published = 0;
    if (frame_use != af_use_still_request) {
        log.open = 0;
        return;
    }
    if (log.open && !new_request) return;
    const uint8_t evidenced = log.evidenced;
    const int32_t at = log.evidenced_at;
    log = {};
    log.open = 1;
    log.asked = -1;
    log.evidenced = evidenced;
    log.evidenced_at = at;
}

bool af_still_request_owns(const af_state &af) {
    const af_still_request_log &log = af.still_log;
    return log.open && (log.outcome != 0 || log.driving);
}

void af_still_request_drive(af_state &af, int32_t p, bool measured) {
    af_still_request_log &log = af.still_log;
    if (log.outcome != 0) {
        // The outcome holds until the next request.
        af.results.status = log.outcome;
        af.next_position = log.final_position;
        af.results.lens_action = af.next_position != p;
        return;
    }
    if (log.frames < 255) ++log.frames;
    const bool sampled = measured && p == log.asked;
    if (sampled) take_sample(af, p);
    // The place asked for is not measured yet: for the frame the lens takes
    // to get there it is still the one to measure, whatever the frames left
    // would choose now; a lens that does not get there is asked anew.
    if (!sampled && log.asked >= 0 && log.asked_waits < 2 &&
        log.frames < af.tuning.max_af_iter_still_request) {
        ++log.asked_waits;
        af.next_position = log.asked;
        af.results.lens_action = log.asked != p;
        af.results.status = af_status_searching;
        return;
    }
    step_from_log(af, p, read_log(af));
}

void af_still_request_watch(af_state &af, int32_t p, bool measured) {
    af_still_request_log &log = af.still_log;
    if (!log.open || log.outcome != 0) return;
    if (log.frames < 255) ++log.frames;
    if (measured && !af.lens_moving && p >= 0) take_sample(af, p);
    const int32_t status = af.results.status;
    if (status == af_status_depth_search) log.depth_led = 1;
    const bool ended = status == af_status_success || status == af_status_failed;
    // The last frames are the log's: the noise measured at the sharpest
    // place, and its neighbours, decide the outcome.
    const int32_t limit = af.tuning.max_af_iter_still_request;
    const reading r = read_log(af);
    // A fine pass on a curve the log shows flat walks fine steps along a
    // tail whose peak lies far: the log's wider steps go there.
    const bool flat =
        status == af_status_searching && r.noise >= 0.0 && !r.lower && !r.upper && !r.candidate;
    if (!ended && !flat && log.frames + last_frames < limit) {
        // Until its outcome a request is searching, whatever the search
        // waits for.
        if (status == af_status_idle) {
            af.results.status = af_status_search_started;
            log.idle_published = 1;
        }
        return;
    }
    // The search's own peak stands where the log shows a peak there (of
    // several, the search's choice), at the top of the log's places around
    // it, or where the depth grid led it.
    if (status == af_status_success && log.depth_led) {
        conclude(af, p, af_status_success, af.next_position);
        return;
    }
    const int32_t c = status == af_status_success ? local_peak(af, r, af.next_position) : -1;
    if (c >= 0 && (c != r.top || (rival_place(af, r) < 0 && beyond_place(af, r) < 0)) &&
        top_holds(af, r)) {
        conclude(af, p, af_status_success, vertex_near(r, c, fine_step(af)));
        return;
    }
    // Otherwise the log goes on from the sharpest place it measured.
    log.driving = 1;
    step_from_log(af, p, r);
}

bool af_still_request_keep_in_focus(af_state &af, int32_t p) {
    af_still_request_log &log = af.still_log;
    if (!log.evidenced || std::abs(p - log.evidenced_at) > 1) return false;
    log.outcome = af_status_success;
    log.final_position = p;
    return true;
}

}  // namespace zo
