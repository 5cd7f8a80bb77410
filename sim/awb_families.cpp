/*
 * Measures automatic white balance on random scenes. A seed is turned into a draw (light, surfaces
 * and, in one family, the sensor), the draw is run through the simulated camera loop, and the
 * white point on the last frame is compared with the light's true one as an angle, beside a plain
 * grey-world estimate from the same run. An optional second run starts under another light and
 * cuts to the scene, which shows how much the result depends on history. The outcomes are then
 * reduced to medians, percentiles and shares, and the long run prints these for both tunings.
 */
#include "sim/awb_families.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>

#include "core/config/tuning_view_colour.h"

#include "sim/loop.h"
#include "sim/rng.h"
#include "sim/shading_truth.h"
#include "sim/tuning_writer.h"

namespace sim {

namespace {

constexpr double pi = 3.14159265358979323846;

// The outer band's built-in weight (0.09); the module's is 0.3.
constexpr uint16_t k_builtin_band2_weight_q16 = 5898;

// The module's CCT limits by lux (sim/module_tuning.cpp): 2700 K to the
// locus's top up to 10 000 lux, 5000 K up from 20 000 lux, rising between.
double module_lowest_cct(double lux) {
    // The clamp makes the limit flat outside the two lux values and linear between them: 15 000
    // lux gives t = 0.5 and a limit of 3850 K.
    const double t = std::clamp((lux - 10000.0) / 10000.0, 0.0, 1.0);
    return 2700.0 + t * (5000.0 - 2700.0);
}

// Equal ratios are equally likely, so dim scenes are drawn as often as bright ones: from 50 to
// 2000 a uniform value of 0.5 gives about 316, not 1025. low must be above zero, as it divides and
// scales.
double log_uniform(rng &r, double low, double high) {
    return low * std::pow(high / low, r.uniform());
}

double between(rng &r, double low, double high) {
    return low + (high - low) * r.uniform();
}

// Peaks within 5 %, widths within 20 %, and each channel taking up to 8 % of
// each other filter's response.
sensor_spec draw_sensor(rng &r) {
    // Values come from r in sequence, so adding, removing or reordering a draw here changes
    // everything drawn later from the same seed, the lights and the view included.
    sensor_spec s;
    for (int c = 0; c < 3; ++c) {
        s.lobe_peak_scale[c] = between(r, 0.95, 1.05);
        s.lobe_width_scale[c] = between(r, 0.8, 1.2);
    }
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (row != col) s.crosstalk[row * 3 + col] = between(r, 0.0, 0.08);
    return s;
}

// Along the locus (lamps below 5000 K, daylight from it), a tri-band
// fluorescent or a white LED; daylight bright, lamps indoors.
awb_family_light draw_light(rng &r) {
    awb_family_light l;
    const double u = r.uniform();
    if (u < 0.6) {
        // Drawn evenly in reciprocal temperature, from about 83 to 500 per million kelvin, since
        // equal steps there are closer to equal steps in colour. The midpoint, about 292, is 3429
        // K, so warm lights come up far more often than an even draw in kelvin would give.
        l.cct = 1.0e6 / between(r, 1.0e6 / 12000.0, 1.0e6 / 2000.0);
        l.kind = l.cct < 5000.0 ? light_kind::blackbody : light_kind::daylight;
        l.lux = l.kind == light_kind::daylight ? log_uniform(r, 1000.0, 70000.0)
                                               : log_uniform(r, 50.0, 2000.0);
    } else if (u < 0.8) {
        l.kind = light_kind::tri_band;
        l.cct = between(r, 3000.0, 6500.0);
        l.lux = log_uniform(r, 200.0, 1500.0);
    } else {
        l.kind = light_kind::led;
        l.cct = between(r, 2700.0, 6500.0);
        l.lux = log_uniform(r, 200.0, 1500.0);
    }
    return l;
}

constexpr std::array<material, 7> dominants = {
    material::foliage, material::skin_light, material::skin_dark, material::sky,
    material::sand,    material::brick,      material::sea};
constexpr std::array<material, 3> neutrals = {material::grey_18, material::grey_36,
                                              material::grey_60};
constexpr std::array<material, 9> others = {material::brown,  material::red,    material::green,
                                            material::blue,   material::yellow, material::cyan,
                                            material::orange, material::purple, material::foliage};

// Only left and right are set; top and bottom keep the region's defaults, which the callers rely
// on to span the full height.
region column(double left, double right, material m, double texture) {
    region g;
    g.left = left;
    g.right = right;
    g.surface = m;
    g.texture = texture;
    g.depth_mm = 3000.0;
    return g;
}

// The dominant surface as the background, the neutral card and two other
// surfaces as full-height columns in a drawn order, so that each share is
// exact.
view draw_view(rng &r, awb_family_draw &d) {
    // Besides returning the view, this records the chosen surfaces and shares in d, which the
    // callers use later to filter draws. The index casts need uniform() to stay below 1, or they
    // would run past the arrays.
    view v;
    d.dominant = dominants[static_cast<size_t>(r.uniform() * dominants.size())];
    d.dominant_share = between(r, 0.4, 0.8);
    d.neutral = neutrals[static_cast<size_t>(r.uniform() * neutrals.size())];
    d.neutral_share = between(r, 0.05, 0.25);
    // The largest shares, 0.8 and 0.25, add up to more than 1, so the remainder is held at zero to
    // keep the two other columns from getting negative widths.
    const double rest = std::max(0.0, 1.0 - d.dominant_share - d.neutral_share);
    const double split = between(r, 0.3, 0.7);
    const material first = others[static_cast<size_t>(r.uniform() * others.size())];
    const material second = others[static_cast<size_t>(r.uniform() * others.size())];
    struct part {
        material m;
        double width;
    };
    std::array<part, 3> parts = {part{d.neutral, d.neutral_share}, part{first, rest * split},
                                 part{second, rest * (1.0 - split)}};
    // A Fisher-Yates shuffle: the last place takes any of the three parts, the middle one either
    // of the two left, so each order is equally likely.
    for (size_t i = parts.size() - 1; i > 0; --i)
        std::swap(parts[i], parts[static_cast<size_t>(r.uniform() * (i + 1))]);
    v.background = d.dominant;
    v.background_texture = 0.1;
    v.background_depth_mm = 3000.0;
    // The columns together normally take 1 - dominant_share, so a start no greater than
    // dominant_share keeps the last one inside the frame. With a share of 0.6 and x = 0.25, they
    // run from 0.25 to 0.65 and the background shows on both sides.
    double x = between(r, 0.0, d.dominant_share);
    for (const part &p : parts) {
        v.regions.push_back(column(x, x + p.width, p.m, p.m == d.neutral ? 0.02 : 0.1));
        x += p.width;
    }
    return v;
}

// Changes the main light and its level but no surface, so the same view can be shown under both
// the draw's light and its earlier one.
void light_view(view &v, const awb_family_light &l) {
    v.light.main = {l.kind, l.cct};
    v.light.lux = l.lux;
}

// Red and blue relative to green. A value that a run does not deliver stays at 1, so the angles
// can still be computed.
struct settled {
    double r_g = 1.0, b_g = 1.0;              // the library's final white point
    double truth_r_g = 1.0, truth_b_g = 1.0;  // the light's
    double grey_r_g = 1.0, grey_b_g = 1.0;    // grey world of the last grid
};

// Runs the loop for the given number of frames and keeps only the state at its end, so frames must
// be enough for white balance to settle. The focus and depth grids are switched off because
// nothing here reads them.
settled run_scene(const scene &s, const std::shared_ptr<const camera_module> &module,
                  const std::vector<std::vector<uint8_t>> &records, const awb_family_run &how,
                  int frames) {
    loop_options options;
    options.module = module->spec();
    options.shared_module = module;
    statistics_options &so = options.camera.statistics;
    so.grid_width = how.grid_width;
    so.grid_height = how.grid_height;
    so.subsamples = how.subsamples;
    so.af_width = so.af_height = 0;
    so.depth_width = so.depth_height = 0;
    so.faces = how.faces;
    if (!how.lens_shading) so.shading = shading_mode::none;
    options.tuning_records = records;
    options.toolbox = false;
    std::array<double, 3> sums{};
    options.outputs = [&sums](const frame_outputs &o) {
        // Cleared on each call, so after run_loop returns the sums belong to the last frame
        // reported and not to the whole run. If that frame has no grid they stay zero and the
        // grey-world ratios stay at 1.
        sums = {};
        if (!o.statistics || o.statistics->num_rgbs_grids == 0) return;
        const rgbs_grid *g = o.statistics->rgbs_grids[0];
        if (!g || !g->cells) return;
        for (size_t i = 0; i < size_t(g->width) * g->height; ++i) {
            const rgbs_cell &c = g->cells[i];
            // A clipped channel no longer follows the light, so such a cell would pull the ratios
            // away from the scene's true average; the whole cell is left out, not just the
            // channel.
            if (c.saturation > 0 || c.r >= 255 || c.b >= 255 || c.gr >= 255 || c.gb >= 255)
                continue;
            sums[0] += c.r;
            sums[1] += 0.5 * (c.gr + c.gb);
            sums[2] += c.b;
        }
    };
    const run r = run_loop(s, frames, 1, options);
    settled out;
    if (r.frames.empty()) return out;
    const frame_record &last = r.frames.back();
    out.truth_r_g = last.truth.r_g;
    out.truth_b_g = last.truth.b_g;
    if (last.awb.value) {
        out.r_g = last.awb.value->final_r_g;
        out.b_g = last.awb.value->final_b_g;
    }
    if (sums[1] > 0.0) {
        out.grey_r_g = sums[0] / sums[1];
        out.grey_b_g = sums[2] / sums[1];
    }
    return out;
}

// Takes a copy because it sorts, and interpolates between neighbours: for 1, 2, 4 and q = 0.95 the
// place is 1.9, giving 0.1 * 2 + 0.9 * 4 = 3.8. An empty list gives 0, which a reader can't tell
// from a true zero.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const size_t i = static_cast<size_t>(at);
    const double f = at - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1.0 - f) + v[i + 1] * f : v[i];
}

}  // namespace

// One generator feeds the sensor, both lights and the view in that order, so a seed repeats the
// whole draw. The light in before matters only to a sequence run.
awb_family_draw draw_awb_family(uint64_t seed) {
    rng r(seed * 0x2545F4914F6CDD1Dull + 0x61);
    awb_family_draw d;
    d.module.sensor = draw_sensor(r);
    d.light = draw_light(r);
    d.before = draw_light(r);
    d.scene_view = draw_view(r, d);
    light_view(d.scene_view, d.light);
    return d;
}

// A neutral wall behind a bright sky-coloured window and a nearer subject. The sensor and the
// light in before are not drawn here and keep their defaults, so draws differ only in scene and
// light.
awb_family_draw draw_awb_backlit(uint64_t seed) {
    rng r(seed * 0x9E3779B97F4A7C15ull + 0x2b);
    awb_family_draw d;
    if (r.uniform() < 0.6) {
        d.light = {light_kind::daylight, between(r, 5000.0, 7500.0), log_uniform(r, 300.0, 3000.0)};
    } else {
        d.light = {light_kind::blackbody, between(r, 2700.0, 4000.0),
                   log_uniform(r, 100.0, 1000.0)};
    }
    view &v = d.scene_view;
    d.neutral = neutrals[static_cast<size_t>(r.uniform() * neutrals.size())];
    v.background = d.neutral;
    v.background_texture = 0.1;
    v.background_depth_mm = 3000.0;
    region window;
    window.left = between(r, 0.0, 0.2);
    window.right = between(r, 0.8, 1.0);
    window.top = 0.0;
    window.bottom = between(r, 0.45, 0.8);
    window.surface = material::sky;
    window.depth_mm = 50000.0;
    window.texture = 0.0;
    window.light = log_uniform(r, 4.0, 16.0);
    region subject;
    const double u = r.uniform();
    const double width = between(r, 0.18, 0.3);
    const double cx = between(r, 0.4, 0.6), cy = between(r, 0.4, 0.55);
    subject.depth_mm = 800.0;
    subject.texture = 0.05;
    if (u < 0.6) {
        // left and right are shares of the frame's width, top and bottom of its height. The factor
        // 4208 / 3120 carries a length from one to the other and 1.3 makes the face taller than
        // wide: a width of 0.2 gives a height of about 0.35.
        const double height = width * 4208.0 / 3120.0 * 1.3;
        subject.kind = shape::face;
        // u is the value already tested against 0.6, so splitting it at 0.3 gives light and dark
        // skin 30 % of the draws each and leaves 40 % to the other surfaces.
        subject.surface = u < 0.3 ? material::skin_light : material::skin_dark;
        subject.left = cx - width / 2;
        subject.right = cx + width / 2;
        subject.top = cy - height / 2;
        subject.bottom = cy + height / 2;
    } else {
        subject.surface = others[static_cast<size_t>(r.uniform() * others.size())];
        subject.left = cx - width / 2;
        subject.right = cx + width / 2;
        subject.top = cy - width;
        subject.bottom = 1.0;
    }
    d.dominant = material::sky;
    const double window_share = (window.right - window.left) * window.bottom;
    const double subject_share = (std::min(subject.bottom, 1.0) - std::max(subject.top, 0.0)) *
                                 (subject.right - subject.left);
    d.dominant_share = window_share;
    // The subject counts by its bounding box. A window of 0.8 and a subject 0.3 wide from 0.1 down
    // to the bottom edge, 0.27, add up to 1.07, hence the floor at zero.
    d.neutral_share = std::max(0.0, 1.0 - window_share - subject_share);
    v.regions = {window, subject};
    light_view(v, d.light);
    return d;
}

// A face before a wall of a single strong colour, with a neutral card in about half the draws.
// Without a card neutral_share is 0 and d.neutral keeps its default, so check the share before
// using the material.
awb_family_draw draw_awb_face_wall(uint64_t seed) {
    rng r(seed * 0xBF58476D1CE4E5B9ull + 0x3d);
    awb_family_draw d;
    if (r.uniform() < 0.5) {
        d.light = {light_kind::blackbody, between(r, 2700.0, 4000.0),
                   log_uniform(r, 100.0, 1000.0)};
    } else {
        d.light = {light_kind::daylight, between(r, 5000.0, 7500.0), log_uniform(r, 300.0, 3000.0)};
    }
    constexpr std::array<material, 12> walls = {
        material::foliage, material::sky,    material::sand,   material::brick,
        material::sea,     material::red,    material::green,  material::blue,
        material::yellow,  material::orange, material::purple, material::cyan};
    view &v = d.scene_view;
    d.dominant = walls[static_cast<size_t>(r.uniform() * walls.size())];
    v.background = d.dominant;
    v.background_texture = 0.1;
    v.background_depth_mm = 3000.0;
    const double width = between(r, 0.2, 0.33);
    const double height = width * 4208.0 / 3120.0 * 1.3;
    // These ranges keep the face clear of the card: its left edge is at least 0.42 - 0.165 = 0.255
    // and its right edge at most 0.745, while a card is at most 0.25 wide. Widening any of the
    // three ranges can make them overlap.
    const double cx = between(r, 0.42, 0.58), cy = between(r, 0.4, 0.55);
    region face;
    face.kind = shape::face;
    face.surface = r.uniform() < 0.5 ? material::skin_light : material::skin_dark;
    face.left = cx - width / 2;
    face.right = cx + width / 2;
    face.top = cy - height / 2;
    face.bottom = cy + height / 2;
    face.depth_mm = 800.0;
    face.texture = 0.05;
    v.regions = {face};
    double card_share = 0.0;
    if (r.uniform() < 0.5) {
        // A full-height column at one side, clear of the face.
        d.neutral = neutrals[static_cast<size_t>(r.uniform() * neutrals.size())];
        card_share = between(r, 0.1, 0.25);
        const bool left = r.uniform() < 0.5;
        region card =
            column(left ? 0.0 : 1.0 - card_share, left ? card_share : 1.0, d.neutral, 0.02);
        v.regions.push_back(card);
    }
    const double face_share = (std::min(face.bottom, 1.0) - std::max(face.top, 0.0)) * width;
    d.neutral_share = card_share;
    d.dominant_share = std::max(0.0, 1.0 - face_share - card_share);
    light_view(v, d.light);
    return d;
}

// Builds a whole camera_module for the one call; a caller that already has one should use the
// overload below.
std::vector<std::vector<uint8_t>> awb_family_records(const module_spec &module,
                                                     awb_family_tuning tuning) {
    return awb_family_records(camera_module(module), tuning);
}

std::vector<std::vector<uint8_t>> awb_family_records(const camera_module &module,
                                                     awb_family_tuning tuning) {
    // A copy, so the module's own record is left as it was and one module can serve both tunings.
    // The module must have at least one record.
    std::vector<uint8_t> record = module.tuning_records()[0];
    if (tuning == awb_family_tuning::builtin && record.size() >= sizeof(zo::awb_head)) {
        // No lux table, and a margin outside the record's range keeps the
        // built-in one.
        record = with_estimation_lux_limits(std::move(record), std::vector<lux_limit_row>{});
        zo_test::put_u16(record, offsetof(zo::awb_head, locus_margin_q8), 0);
        zo_test::put_u16(record, offsetof(zo::awb_head, band2_weight_q16),
                         k_builtin_band2_weight_q16);
    }
    return {record};
}

awb_family_outcome run_awb_family(const awb_family_draw &d, awb_family_tuning tuning,
                                  const awb_family_run &how, bool sequence) {
    const int frames = how.frames;
    // One module for every session of the draw: its characterization, tuning
    // and NVM are made once.
    const auto module = std::make_shared<const camera_module>(d.module);
    const std::vector<std::vector<uint8_t>> records = awb_family_records(*module, tuning);
    const wavelengths &grid = module->sensor().grid();
    awb_family_outcome out;
    // The temperature is worked out from the light's spectrum and not taken from the drawn cct, as
    // a fluorescent or LED spectrum need not lie exactly where its nominal value says.
    out.light_cct =
        correlated_colour_temperature(cie_xy(grid, light_per_lux(grid, d.light.kind, d.light.cct)));
    const std::vector<uint16_t> &locus = d.module.locus_ccts;
    const double top = *std::max_element(locus.begin(), locus.end());
    // The lower limit depends on the tuning, so one draw can be inside for one and outside for the
    // other: 3500 K at 15 000 lux is below the module's 3850 K, but is judged against the lowest
    // locus entry with the built-in tuning.
    const double bottom = tuning == awb_family_tuning::module
                              ? module_lowest_cct(d.light.lux)
                              : *std::min_element(locus.begin(), locus.end());
    out.within_cct_limits = out.light_cct >= bottom && out.light_cct <= top;

    scene s;
    s.name = "awb_family";
    s.start = d.scene_view;
    const settled fresh = run_scene(s, module, records, how, frames);
    out.error_deg = white_angle_deg(fresh.r_g, fresh.b_g, fresh.truth_r_g, fresh.truth_b_g);
    out.grey_world_deg =
        white_angle_deg(fresh.grey_r_g, fresh.grey_b_g, fresh.truth_r_g, fresh.truth_b_g);
    if (sequence) {
        scene two = s;
        light_view(two.start, d.before);
        // The cut comes after the first frames, so the scene gets as many frames after it as the
        // fresh run had. The result is compared with the fresh run and not with the true light,
        // which separates the effect of history from plain error.
        two.cuts = {{frames, d.scene_view}};
        const settled after = run_scene(two, module, records, how, 2 * frames);
        out.history_deg = white_angle_deg(after.r_g, after.b_g, fresh.r_g, fresh.b_g);
    }
    return out;
}

awb_family_rates awb_family_rates_of(const std::vector<awb_family_outcome> &outcomes) {
    awb_family_rates rates;
    std::vector<double> errors, history;
    size_t worse = 0, near_fresh = 0;
    for (const awb_family_outcome &o : outcomes) {
        ++rates.draws;
        rates.worst_history_deg = std::max(rates.worst_history_deg, o.history_deg);
        history.push_back(o.history_deg);
        if (o.history_deg <= 1.0) ++near_fresh;
        // A light outside the limits can't be matched by the estimate, so it is left out of the
        // error figures. It has already counted towards the draws and the history figures, which
        // therefore have a larger base than the error shares.
        if (!o.within_cct_limits) {
            ++rates.outside_limits;
            continue;
        }
        errors.push_back(o.error_deg);
        if (o.error_deg > o.grey_world_deg + 1.0) ++worse;
    }
    rates.median_deg = quantile(errors, 0.5);
    rates.p95_deg = quantile(errors, 0.95);
    rates.worse_than_grey_world_share =
        errors.empty() ? 0.0 : static_cast<double>(worse) / static_cast<double>(errors.size());
    rates.p95_history_deg = quantile(history, 0.95);
    rates.within_1deg_of_fresh_share =
        rates.draws == 0 ? 0.0 : static_cast<double>(near_fresh) / static_cast<double>(rates.draws);
    return rates;
}

int awb_families_long_run(std::FILE *out, int draws, uint64_t first_seed) {
    std::fprintf(out, "%-8s %6s %7s %10s %8s %9s %12s %11s\n", "tuning", "draws", "outside",
                 "median_deg", "p95_deg", "worse_gw", "history_p95", "history_max");
    for (const awb_family_tuning tuning : {awb_family_tuning::builtin, awb_family_tuning::module}) {
        std::vector<awb_family_outcome> outcomes;
        // Seeds are used up until enough draws pass the neutral share test, which comes before the
        // costly run. Shares are drawn from 0.05 to 0.25, so about a quarter are skipped. Both
        // tunings start from first_seed and the test ignores the tuning, so the two rows cover the
        // same scenes.
        for (uint64_t seed = first_seed; outcomes.size() < size_t(draws); ++seed) {
            const awb_family_draw d = draw_awb_family(seed);
            if (d.neutral_share < 0.1) continue;
            outcomes.push_back(run_awb_family(d, tuning, awb_family_run{}, true));
        }
        const awb_family_rates r = awb_family_rates_of(outcomes);
        std::fprintf(out, "%-8s %6zu %7zu %10.2f %8.2f %8.1f%% %12.2f %11.2f\n",
                     tuning == awb_family_tuning::builtin ? "built-in" : "module", r.draws,
                     r.outside_limits, r.median_deg, r.p95_deg,
                     100.0 * r.worse_than_grey_world_share, r.p95_history_deg, r.worst_history_deg);
    }
    return 0;
}

// The angle between the colours (r, 1, b), so (1, 1) against (1.1, 1) gives about 2.6 degrees.
// Rounding can push the cosine of two equal colours just above 1, where acos would return NaN; the
// clamp prevents that.
double white_angle_deg(double r1, double b1, double r2, double b2) {
    const double dot = r1 * r2 + 1.0 + b1 * b2;
    const double n = std::sqrt((r1 * r1 + 1.0 + b1 * b1) * (r2 * r2 + 1.0 + b2 * b2));
    return std::acos(std::clamp(dot / n, -1.0, 1.0)) * 180.0 / pi;
}

}  // namespace sim
