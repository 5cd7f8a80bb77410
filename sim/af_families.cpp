// Focus-curve families and the still requests drawn from them.
#include "sim/af_families.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/loop.h"
#include "sim/rng.h"
#include "sim/scene.h"

namespace sim {

namespace {

// An outcome on the last permitted frame, index limit - 1, still needs the 8 frames after it,
// which makes limit + 8 frames; 10 leaves two to spare.
constexpr int frames_per_request = af_still_frame_limit + 10;
constexpr int frames_after_outcome = 8;
// The fine step below belongs to a travel of this span; for other lenses both are scaled together.
constexpr double default_span = 1023.0;
constexpr double default_fine_step = 6.0;

double between(rng &r, double low, double high) {
    return low + (high - low) * r.uniform();
}

// Of the draw only the texture flag matters here. run_af_request() relies on that when it keeps
// just two settled exposures.
scene family_scene(const af_family_draw &d) {
    scene s;
    s.name = "af_family";
    s.start.background = material::grey_36;
    s.start.background_depth_mm = 1000.0;
    s.start.background_texture = d.textured ? 0.3 : 0.0;
    s.start.light.main = {light_kind::daylight, 5000.0};
    s.start.light.lux = 800.0;
    return s;
}

// A light that swings by up to its depth from one frame to the next.
void add_flicker(scene &s, double depth, uint64_t seed) {
    // The loop session is given the plain seed, so the xor starts this generator from a different
    // one.
    rng r(seed ^ 0xF11C4E5ull);
    // Frame 0 keeps the base light. Each later level is drawn around that base, not around the
    // previous frame, so swings do not add up: a depth of 0.3 at 800 lux stays within 560 to 1040.
    for (int f = 1; f < frames_per_request; ++f)
        s.start.light.changes.push_back(
            {f, s.start.light.lux * (1.0 + depth * between(r, -1.0, 1.0)), 0.0, 0});
}

// The lens of the module with its travel over [low, high], the optics the
// default's, the positions scaled to cover the same focus range.
lens_spec lens_over(int32_t low, int32_t high) {
    lens_spec l;
    // For a travel of 0 to 255 the scale is about 0.25, so each position moves the lens about four
    // times as far and the whole travel covers the same distance.
    const double scale = (high - low) / default_span;
    l.position_min = low;
    l.position_max = high;
    l.infinity_position = low + l.infinity_position * scale;
    l.um_per_position /= scale;
    l.gravity_positions *= scale;
    return l;
}

}  // namespace

const char *af_family_name(af_family f) {
    switch (f) {
        case af_family::two_peaks:
            return "two_peaks";
        case af_family::near_subject:
            return "near_subject";
        case af_family::asymmetric_tails:
            return "asymmetric_tails";
        case af_family::depth_of_field:
            return "depth_of_field";
        case af_family::noise:
            return "noise";
        case af_family::moving_subject:
            return "moving_subject";
        case af_family::backlash:
            return "backlash";
        case af_family::other_travels:
            return "other_travels";
        case af_family::textureless_flicker:
            return "textureless_flicker";
    }
    // Reached only by a value outside the enumerators; having no default case lets a compiler warn
    // when a new family is left out.
    return "?";
}

// Gives the same draw for the same family, seed and request. All values come from one generator in
// code order, so adding or moving a draw changes those that follow it.
af_family_draw draw_af_family(af_family f, uint64_t seed, int request) {
    // The products wrap modulo 2^64, which is well defined for unsigned values. The family's
    // number enters the seed, so reordering the enumerators changes every draw.
    rng r(seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(request) * 0xD1B54A32D192ED03ull +
          static_cast<uint64_t>(f));
    af_family_draw d;
    if (f == af_family::other_travels) {
        constexpr int32_t travels[][2] = {{200, 600}, {0, 4095}, {0, 255}, {100, 900}, {0, 2047}};
        // The remainder keeps the index in range even if the generator returned exactly 1, which
        // would give 5.
        const auto &t = travels[static_cast<size_t>(r.uniform() * 5) % 5];
        d.lens = lens_over(t[0], t[1]);
    }
    const double span = d.lens.position_max - d.lens.position_min;
    // Whole positions, never below 1: a travel of 0 to 4095 gives 24, 200 to 600 gives 2, and 0 to
    // 255 gives 1.
    d.fine_step = std::max(1.0, std::floor(default_fine_step * span / default_span));
    const double fine = d.fine_step;
    focus_curve_options &c = d.curve;
    c.shape = r.uniform() < 0.5 ? focus_curve_shape::gaussian : focus_curve_shape::heavy_tailed;
    // The subject anywhere from infinity to the nearest focus.
    const lens_model model(d.lens);
    const double infinity = d.lens.infinity_position;
    // Leaves at least four fine steps of travel above the highest focus position drawn here.
    const double macro = std::min<double>(model.in_focus_position(d.lens.nearest_mm, 0.0),
                                          d.lens.position_max - 4.0 * fine);
    c.focus_position = std::round(between(r, infinity + 2.0 * fine, macro));
    // The in-focus band (the curve's scale either side) spans the depth of
    // field; the families that do not draw it take a middling one.
    const double dof =
        f == af_family::depth_of_field ? between(r, 2.0, 20.0) : between(r, 4.0, 12.0);
    // Half the band goes to either side: a depth of 12 fine steps of 6 positions gives a width of
    // 36.
    c.width_positions = dof * fine / 2.0;
    c.peak_noise = f == af_family::noise ? between(r, 0.0, 0.10) : between(r, 0.0, 0.02);
    switch (f) {
        case af_family::two_peaks: {
            const double gap = between(r, 2.0, 40.0) * fine * (r.uniform() < 0.5 ? -1.0 : 1.0);
            // The clamp keeps the second peak one fine step inside the travel, so the gap can come
            // out smaller than drawn.
            c.second_position = std::clamp(c.focus_position + gap, d.lens.position_min + fine,
                                           d.lens.position_max - fine);
            c.second_height = between(r, 0.3, 0.8);
            break;
        }
        case af_family::near_subject: {
            // Nearer is a higher position; the background lies towards infinity.
            c.focus_position = std::max(c.focus_position, infinity + 12.0 * fine);
            c.second_position = std::max(c.focus_position - between(r, 4.0, 60.0) * fine, infinity);
            c.second_height = between(r, 1.2, 2.5);
            // A share below 1 makes sharpest_position() return the subject's own peak, although
            // the background's is drawn higher.
            c.subject_share = 0.5;
            break;
        }
        case af_family::asymmetric_tails:
            // Drawn evenly in the logarithm, so a far side three times narrower is as likely as
            // one three times wider.
            c.far_width_positions =
                c.width_positions * std::exp(between(r, std::log(1.0 / 3.0), std::log(3.0)));
            break;
        case af_family::moving_subject:
            // At most one fine step per frame in either direction; outcome_of() asks for the peak
            // at the frame it judges.
            c.drift_per_frame = between(r, -fine, fine);
            break;
        case af_family::backlash:
            c.backlash_positions = between(r, 0.0, 2.0);
            break;
        case af_family::textureless_flicker:
            d.textured = false;
            // The curve gets no peak, so there is no position to find. The texture flag clears the
            // scene's texture, and the flicker depth makes run_with() add the swinging light.
            c.peak = 0.0;
            c.peak_noise = 0.0;
            c.noise = between(r, 0.0, 0.03);
            c.follow_light = true;
            d.flicker_depth = between(r, 0.05, 0.3);
            break;
        default:
            break;
    }
    // Starts spread over the travel, and one, three and eight fine steps
    // either side of focus.
    constexpr int near_steps[] = {-8, -3, -1, 1, 3, 8};
    // Of every eight requests, two start anywhere and six near focus. Request 10 is kind 2 and
    // takes the first offset, 8 fine steps below focus, which is 48 positions at a step of 6.
    const int kind = request % 8;
    double start = kind < 2 ? between(r, d.lens.position_min, d.lens.position_max)
                            : c.focus_position + near_steps[kind - 2] * fine;
    // A start beyond either end of the travel begins at that end.
    d.start =
        static_cast<int32_t>(std::clamp(std::round(start), static_cast<double>(d.lens.position_min),
                                        static_cast<double>(d.lens.position_max)));
    return d;
}

// Uses a generator of its own, so the draw of a request stays as it was and runs with and without
// the ramp can be compared one by one.
void add_exposure_ramp(af_family_draw &d, uint64_t seed, int request) {
    rng r(seed * 0xA0761D6478BD642Full + static_cast<uint64_t>(request) * 0xE7037ED1A0B428DBull);
    d.exposure_ramp = between(r, -0.3, 0.3);
    // The casts truncate, so 12.7 becomes 12.
    d.ramp_from = static_cast<int>(between(r, 1.0, 13.0));
    d.ramp_frames = static_cast<int>(between(r, 5.0, 31.0));
}

namespace {

struct exposure_hold {
    uint32_t time_us = 0;
    float gain = 1.0f;
};

// The modules of a family's draws, one per lens travel: their
// characterization, tuning and NVM are made once, not once a request.
class family_modules {
public:
    // Compares the whole lens specification, so draws with equal lenses share one module. The
    // shared pointer keeps it alive for a session that holds it.
    std::shared_ptr<const camera_module> of(const lens_spec &lens) {
        for (const auto &m : modules_)
            if (m->spec().lens == lens) return m;
        module_spec spec;
        spec.lens = lens;
        modules_.push_back(std::make_shared<const camera_module>(spec));
        return modules_.back();
    }

private:
    std::vector<std::shared_ptr<const camera_module>> modules_;
};

// Starts from an exposure held by hand; the ramp and the automatic start then modify it, so their
// blocks have to come after those assignments.
loop_options request_options(const af_family_draw &d, const exposure_hold &e,
                             std::shared_ptr<const camera_module> module = nullptr) {
    loop_options o;
    o.frame_use = d.continuous ? 0 : 1;
    o.module.lens = d.lens;
    o.shared_module = std::move(module);
    o.toolbox = false;
    statistics_options &so = o.camera.statistics;
    // A small grid: the responses come from the curve, and the scene only
    // has to give the other modules something to meter.
    so.grid_width = 16;
    so.grid_height = 12;
    so.subsamples = 1;
    so.faces = false;
    so.af_sensor_filters = true;
    so.depth_width = 0;
    so.focus_curve = d.curve;
    o.camera.initial_lens_position = d.start;
    o.camera.initial_exposure_us = e.time_us;
    o.camera.initial_gain = e.gain;
    o.manual_exposure_us = e.time_us;
    o.manual_gain = e.gain;
    if (d.exposure_ramp != 0.0 && d.ramp_frames > 0) {
        // Time multiplied by gain before the ramp: 10000 us at gain 2 gives 20000.
        so.focus_curve.exposure_reference = static_cast<double>(e.time_us) * e.gain;
        // Equal ratios from frame to frame: a ramp of 0.2 over 10 frames multiplies by about
        // 1.0184 each time and ends at 1.2 times the start.
        const double per_frame = std::pow(1.0 + d.exposure_ramp, 1.0 / d.ramp_frames);
        for (int f = 0; f < frames_per_request; ++f) {
            // Zero before the ramp begins and the full length after it ends, so the time is flat
            // on both sides. Only the time changes; the gain stays.
            const int k = std::clamp(f - d.ramp_from, 0, d.ramp_frames);
            o.manual_exposure_by_frame.push_back(
                static_cast<uint32_t>(std::lround(e.time_us * std::pow(per_frame, k))));
        }
    }
    // Replaces the held exposure with a starting time at gain 1 and clears the manual values set
    // above.
    if (d.auto_exposure_from_us > 0) {
        o.camera.initial_exposure_us = d.auto_exposure_from_us;
        o.camera.initial_gain = 1.0f;
        o.manual_exposure_us = 0;
        o.manual_gain = 0.0f;
    }
    return o;
}

exposure_hold settled_exposure(const af_family_draw &d) {
    loop_options o = request_options(d, {10000, 1.0f});
    // request_options() has just fixed the exposure at the placeholder of 10000 us and gain 1.
    // Clearing the manual values lets settled_start() work out another, which it returns as the
    // initial exposure of the options.
    o.manual_exposure_us = 0;
    o.manual_gain = 0.0f;
    o.frame_use = 0;
    o = settled_start(family_scene(d), o, 1);
    return {o.camera.initial_exposure_us, o.camera.initial_gain};
}

// Where every cell carries both peaks, what a user sees sharpest is the top
// of their sum: two peaks closer than about a width and a half merge, and the
// top moves off the higher peak's own position towards the lower one. Found
// on the noiseless curve over the whole travel, an eighth of a position apart.
double sharpest_position(const focus_curve_options &c, double peak, const lens_spec &l) {
    // Without a second peak, or where only part of the cells carry the subject, the given position
    // is already the answer.
    if (c.second_height <= 0.0 || c.subject_share < 1.0) return peak;
    double best = peak, best_rise = focus_curve_rise(c, peak, peak);
    // An eighth is exact in binary, so the steps add up without drift and reach the upper end; a
    // travel of 0 to 1023 takes 8185 evaluations. The strict comparison below keeps the given peak
    // unless a position truly beats it.
    for (double x = l.position_min; x <= l.position_max; x += 0.125) {
        const double rise = focus_curve_rise(c, x, peak);
        if (rise > best_rise) {
            best = x;
            best_rise = rise;
        }
    }
    return best;
}

// Reads the run in two phases split by the first status 3 or 4. Before it, positions and idle
// frames are collected; after it, a return to status 1, 2 or 5 marks the request as reopened.
af_request_outcome outcome_of(const run &r, const af_family_draw &d) {
    af_request_outcome out;
    const lens_spec &l = d.lens;
    int at = -1;
    for (size_t i = 0; i < r.frames.size(); ++i) {
        const frame_record &f = r.frames[i];
        // Skipped frames still advance the index, so they count towards the number of frames until
        // the outcome.
        if (!f.af.value) continue;
        const int32_t st = f.af.value->status;
        out.trace.push_back(
            {st, f.applied.lens_position, f.af.value->next_lens_position,
             focus_curve_peak(d.curve, static_cast<int>(i), l.position_min, l.position_max)});
        if (at < 0) {
            out.visited.push_back(f.applied.lens_position);
            out.idle_before = out.idle_before || st == 0;
            out.status = st;
            if (st == 3 || st == 4) {
                at = static_cast<int>(i);
                out.frames = at + 1;
            }
        } else if (st == 1 || st == 2 || st == 5) {
            out.reopened = true;
        }
    }
    // Without an outcome the lens position, the peak and both errors are left unset, and the
    // status is the last one seen.
    if (at < 0) return out;
    // The lens is read one frame after the outcome, or in the last frame if none follows, so that
    // a move asked for together with the outcome belongs to the result.
    const size_t next = std::min(static_cast<size_t>(at) + 1, r.frames.size() - 1);
    out.lens = r.frames[next].applied.lens_position;
    // A drifting subject is judged where it stood in the outcome frame, not where it began.
    const double subject = focus_curve_peak(d.curve, at, l.position_min, l.position_max);
    out.peak = sharpest_position(d.curve, subject, l);
    out.error = std::fabs(out.lens - out.peak);
    // The second peak is shifted by as much as the subject has drifted: with focus at 500, the
    // second peak at 560 and the subject now at 512, it is compared with 572.
    out.second_error =
        std::fabs(out.lens - (d.curve.second_position + subject - d.curve.focus_position));
    // Only successes are checked, and from the frame after the one read above, so the final move
    // to focus is not counted.
    if (out.status == 3)
        for (size_t i = next + 1; i < r.frames.size(); ++i)
            if (r.frames[i].applied.lens_position != r.frames[i - 1].applied.lens_position)
                ++out.moves_after_success;
    return out;
}

af_request_outcome run_with(const af_family_draw &d, uint64_t seed, const exposure_hold &e,
                            std::shared_ptr<const camera_module> module = nullptr) {
    scene s = family_scene(d);
    if (d.flicker_depth > 0.0) add_flicker(s, d.flicker_depth, seed);
    // The run ends a few frames after the outcome, long enough to see the
    // lens move again.
    run r;
    loop_session session(s, seed, request_options(d, e, std::move(module)));
    if (!session.created()) return {};
    int outcome = -1;
    for (int f = 0; f < frames_per_request; ++f) {
        // The record is added first and filled in place by the step, so an outcome is visible to
        // the check right after it.
        r.frames.emplace_back();
        session.step(&r.frames.back());
        const frame_record &last = r.frames.back();
        if (outcome < 0 && last.af.value &&
            (last.af.value->status == 3 || last.af.value->status == 4))
            outcome = f;
        // Stops 8 frames after the outcome; without an outcome the loop runs to its full length.
        if (outcome >= 0 && f >= outcome + frames_after_outcome) break;
    }
    return outcome_of(r, d);
}

}  // namespace

af_request_outcome run_af_request(const af_family_draw &d, uint64_t seed) {
    // The settled exposure depends on the scene alone: textured or not.
    af_family_draw plain;
    // Each static is set once, on the first call, when control reaches it. The flag is cleared
    // between the two, so their order decides which scene each one settles on.
    static const exposure_hold textured = settled_exposure(plain);
    plain.textured = false;
    static const exposure_hold untextured = settled_exposure(plain);
    return run_with(d, seed, d.textured ? textured : untextured);
}

af_family_rates run_af_family(af_family f, int requests, uint64_t seed,
                              const af_request_visitor &each, const af_family_variant &variant) {
    af_family_rates out;
    out.family = f;
    if (requests <= 0) return out;
    // One exposure for the family: the scene's level does not depend on the
    // curve or the lens.
    const exposure_hold e = settled_exposure(draw_af_family(f, seed, 0));
    const double limit = af_still_frame_limit;
    double frames = 0.0;
    family_modules modules;
    for (int i = 0; i < requests; ++i) {
        af_family_draw d = draw_af_family(f, seed, i);
        if (variant.exposure_ramp) add_exposure_ramp(d, seed, i);
        d.continuous = variant.continuous;
        // Each request gets a run seed of its own, while the draw comes from the family seed and
        // the request number.
        const af_request_outcome o =
            run_with(d, seed * 7919u + static_cast<uint64_t>(i), e, modules.of(d.lens));
        if (each) each(d, o);
        ++out.requests;
        // Runs last longer than the limit, so a late outcome adds to the mean frame count but not
        // to this one.
        if (o.frames > 0 && o.frames <= limit) ++out.concluded;
        if (o.frames > 0) frames += o.frames;
        out.reopened += o.reopened;
        if (o.status == 4) ++out.failures;
        // The counts below cover successes only.
        if (o.status != 3) continue;
        ++out.successes;
        // Not the complement of the off counts: at a fine step of 6 an error of 3 is held, 5 is in
        // none of them, 8 is off by one, and 13 is in both off counts.
        if (o.error <= d.fine_step / 2.0) ++out.held;
        if (d.curve.second_height > 0.0 && o.second_error <= d.fine_step / 2.0) ++out.held_second;
        if (o.error > d.fine_step) ++out.off_one;
        if (o.error > 2.0 * d.fine_step) ++out.off_two;
        if (o.moves_after_success > 0) ++out.moved_after;
    }
    // Only requests that ended contributed frames, so they alone form the divisor; with none the
    // mean is 0.
    const int ended = out.successes + out.failures;
    out.mean_frames = ended ? frames / ended : 0.0;
    return out;
}

std::string af_family_table_header() {
    return "family               requests  held%  2nd-peak%  >1fine%  >2fine%  concluded%  "
           "failed%  moved-after%  frames";
}

std::string af_family_table_row(const af_family_rates &r) {
    char line[200];
    // The widths match the column titles in af_family_table_header(), so the two change together.
    // A line too long for the buffer is cut, not overrun.
    std::snprintf(line, sizeof line, "%-20s %8d %6.1f %10.1f %8.1f %8.1f %11.1f %8.1f %13.1f %7.1f",
                  af_family_name(r.family), r.requests, 100.0 * r.share(r.held),
                  100.0 * r.share(r.held_second), 100.0 * r.share(r.off_one),
                  100.0 * r.share(r.off_two), 100.0 * r.share(r.concluded),
                  100.0 * r.share(r.failures), 100.0 * r.share(r.moved_after), r.mean_frames);
    return line;
}

}  // namespace sim
