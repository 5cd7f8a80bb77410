// How the sensor takes what it is asked: exposure times quantised to lines
// and pixels and gains to the codes of each stage through the sensor-unit
// conversions, rows that integrate at their own times under flickering light,
// and the AE record that tells the library what the sensor did.
#include <algorithm>
#include <cmath>

#include "platform/zo_exc.h"
#include "sim/camera_state.h"

namespace sim {

namespace {

constexpr double pi = 3.141592653589793;

const cmc_gain_stages &stages(const camera_state &st) {
    return *st.characterization->data()->gain_stages;
}

double line_us(const camera_state &st) {
    return st.descriptor.line_length_pixels / static_cast<double>(st.descriptor.pixel_clock_mhz);
}

// What the sensor realises of its units, in double precision.
void realise(const camera_state &st, exposure_setting &e) {
    // Whole lines become pixels, the fine part is pixels already, and pixels over megahertz give
    // microseconds. With 5000-pixel lines at 480 MHz, 960 lines and no fine part give 10000 us.
    e.time_us = (static_cast<double>(e.coarse) * st.descriptor.line_length_pixels + e.fine) /
                st.descriptor.pixel_clock_mhz;
    e.analog_gain = e.digital_gain = 1.0;
    const cmc_gain_stages &s = stages(st);
    for (uint32_t i = 0; i < s.num_stages && i < 4; ++i) {
        float gain = 1.0f;
        zo_exc_sensor_units_to_gain(&s.stages[i], e.codes[i], &gain);
        (s.stages[i].type == cmc_gain_stage_analog ? e.analog_gain : e.digital_gain) *= gain;
    }
}

void quantise_time(const camera_state &st, uint32_t time_us, exposure_setting &e) {
    zo_exc_exposure_time_to_sensor_units(st.characterization->data()->sensor_timing, &st.descriptor,
                                         time_us, &e.coarse, &e.fine);
}

// Splits a total gain over the stages in sensor order, each taking as much
// as it can.
void quantise_gain(const camera_state &st, double gain, exposure_setting &e) {
    const cmc_gain_stages &s = stages(st);
    double rest = gain;
    for (uint32_t i = 0; i < s.num_stages && i < 4; ++i) {
        float top = 1.0f;
        zo_exc_sensor_units_to_gain(&s.stages[i], s.stages[i].code_max, &top);
        // A stage is asked for at least 1x and at most the gain of its highest code. For 20x over
        // stages of 16x and 4x the first takes 16 and leaves 1.25 to the second; 100x ends at 64x
        // and the excess is dropped.
        const double want = std::clamp(rest, 1.0, static_cast<double>(top));
        zo_exc_gain_to_sensor_units(&s.stages[i], static_cast<float>(want), &e.codes[i]);
        float got = 1.0f;
        zo_exc_sensor_units_to_gain(&s.stages[i], e.codes[i], &got);
        // Dividing by the gain the code gives, not the one wanted, hands a stage's rounding to the
        // next: 2x wanted and 1.9x got leaves about 1.05x. A gain that is not positive counts as
        // 1x here.
        rest /= got > 0.0f ? got : 1.0f;
    }
}

// The mean of the light's modulation over the exposures of the rows from
// first_start to last_start (their exposure start times, us).
double flicker_factor(double hz, double depth, double phase, double first_start, double last_start,
                      double exposure_us) {
    if (hz <= 0.0 || depth <= 0.0) return 1.0;
    const double w = 2.0 * pi * hz * 1e-6;
    const double a = first_start, b = last_start, e = exposure_us;
    const double span = w * w * e * (b - a);
    // The closed form below divides by this product, so a vanishing exposure or row span takes the
    // light at the middle of the exposure instead. The negated test sends a NaN here too.
    if (!(span > 1e-12)) return 1.0 + depth * std::cos(w * (a + 0.5 * e) + phase);
    // The cosine integrated over the exposure and again over the start times, which leaves four
    // cosines over w squared. An exposure of a whole period cancels them in pairs: 10000 us at 100
    // Hz gives 1, whatever the phase.
    const double c = std::cos(w * (a + e) + phase) - std::cos(w * (b + e) + phase) +
                     std::cos(w * b + phase) - std::cos(w * a + phase);
    return 1.0 + depth * c / span;
}

}  // namespace

exposure_setting manual_exposure(const camera_state &st, uint32_t time_us, float gain) {
    exposure_setting e;
    quantise_time(st, time_us, e);
    quantise_gain(st, gain, e);
    realise(st, e);
    return e;
}

applied_settings settings_from_results(const camera_state &st, const ae_results &results,
                                       const applied_settings &previous) {
    // Starting from the previous settings, an exposure that the results leave without units and
    // parameters keeps its old values.
    applied_settings a = previous;
    a.from_library = true;
    const uint32_t count = results.exposures ? std::min(results.exposure_count, max_exposures) : 0;
    const cmc_gain_stages &s = stages(st);
    for (uint32_t k = 0; k < count; ++k) {
        const ae_exposure_result &r = results.exposures[k];
        exposure_setting e;
        // Units win over parameters, but a coarse time of zero counts as no units and falls
        // through to the parameters.
        if (r.units && r.units[0].coarse_integration > 0) {
            // Sensor units program the sensor as they are.
            const sensor_units &u = r.units[0];
            e.coarse = u.coarse_integration;
            e.fine = u.fine_integration;
            for (uint32_t i = 0; i < 4; ++i) e.codes[i] = u.stage_codes[i];
            // With every stage code zero, the analog and digital codes stand in for the first two
            // stages.
            if (std::all_of(e.codes.begin(), e.codes.end(), [](uint16_t c) { return c == 0; })) {
                e.codes[0] = u.analog_code;
                e.codes[1] = u.digital_code;
            }
        } else if (r.parameters) {
            const exposure_parameters &p = r.parameters[0];
            quantise_time(st, p.exposure_time, e);
            if (p.stage_count > 0) {
                for (uint32_t i = 0; i < std::min<uint32_t>(s.num_stages, 4); ++i) {
                    const float g = i < p.stage_count && i < 4 ? p.stages[i].gain : 1.0f;
                    zo_exc_gain_to_sensor_units(&s.stages[i], g, &e.codes[i]);
                }
            } else {
                quantise_gain(st, static_cast<double>(p.analog_gain) * p.digital_gain, e);
            }
        } else {
            continue;
        }
        realise(st, e);
        a.exposures[k] = e;
        // The count follows the last exposure written: if only the second of two carries data, it
        // becomes 2 and the first keeps its previous setting. If none does, the previous count
        // stays.
        a.exposure_count = std::max<uint32_t>(k + 1, 1);
    }
    // Flash does not carry over: results without a flash entry turn it off.
    a.flash_status = 0;
    a.flash_power = 0;
    if (results.flash && results.flash_count > 0) {
        a.flash_status = results.flash[0].status;
        a.flash_power = results.flash[0].power;
    }
    return a;
}

// Needs st.light_view set, so prepare_light has to come first. Fills the plans, lets
// take_alternate_exposure change them, then works out the light on each grid row from the final
// times.
void prepare_exposures(camera_state &st, uint64_t timestamp_us) {
    const statistics_options &so = st.options.statistics;
    const uint32_t n = so.exposures;
    st.exposure_count = n;
    const applied_settings &a = st.current;
    if (a.exposure_count == n) {
        for (uint32_t k = 0; k < n; ++k) st.plans[k] = a.exposures[k];
    } else {
        // Without a plan of that many exposures they step around the one asked for.
        const exposure_setting &base = a.exposures[0];
        const double gain = base.analog_gain * base.digital_gain;
        for (uint32_t k = 0; k < n; ++k) {
            // The entry at n / 2 is the base itself. A ratio of 4 around 10000 us gives 2500,
            // 10000 and 40000 us for three exposures, but 2500 and 10000 for two, before
            // quantising.
            const double t =
                base.time_us *
                std::pow(so.exposure_ratio, static_cast<double>(k) - static_cast<double>(n / 2));
            st.plans[k] = k == n / 2 ? base
                                     : manual_exposure(st, static_cast<uint32_t>(std::max(1.0, t)),
                                                       static_cast<float>(gain));
        }
    }
    // Reads st.exposure_count and may overwrite plan 0, so it stands after the plans are filled
    // and before their times are used for flicker.
    st.long_alone = take_alternate_exposure(st);

    const lighting &light = st.light_view->light;
    const double line = line_us(st);
    const double rows = st.module.spec().sensor.active_height;
    st.row_light.resize(size_t{n} * so.grid_height);
    for (uint32_t k = 0; k < n; ++k) {
        const double e = st.plans[k].time_us;
        for (uint32_t y = 0; y < so.grid_height; ++y) {
            // Row r is read at timestamp + r lines and integrates the exposure
            // time before that.
            const double r0 = rows * y / so.grid_height, r1 = rows * (y + 1) / so.grid_height;
            const double a0 = timestamp_us + r0 * line - e, a1 = timestamp_us + r1 * line - e;
            // One grid row's factor, stored exposure after exposure. Depth held to 1 keeps the
            // light from turning negative.
            st.row_light[size_t{k} * so.grid_height + y] =
                flicker_factor(light.flicker_hz, std::clamp(light.flicker_depth, 0.0, 1.0),
                               st.flicker_phase, a0, a1, e);
        }
    }
}

// Expects prepare_exposures to have set the count and plans. Results with the same number of
// exposures go back as they came, so a plan 0 replaced by take_alternate_exposure does not show;
// otherwise a record is built from the plans.
void describe_exposures(camera_state &st) {
    const uint32_t n = st.exposure_count;
    if (st.current_has_results && st.current_results.get()->exposure_count == n) {
        st.handed_back = st.current_results;
        return;
    }
    ae_results_copy &r = st.handed_back;
    r.assign(ae_results{});
    ae_results &head = *r.get();
    const cmc_gain_stages &s = stages(st);
    const double fnumber = st.module.spec().lens.f_number;
    for (uint32_t k = 0; k < n; ++k) {
        const exposure_setting &e = st.plans[k];
        exposure_parameters p{};
        p.exposure_time = static_cast<uint32_t>(std::lround(e.time_us));
        p.analog_gain = static_cast<float>(e.analog_gain);
        p.digital_gain = static_cast<float>(e.digital_gain);
        p.aperture_fnumber = static_cast<float>(fnumber);
        p.total_target_exposure = static_cast<uint32_t>(std::lround(e.total()));
        p.iso = static_cast<int32_t>(std::lround(100.0 * e.analog_gain * e.digital_gain));
        for (uint32_t i = 0; i < 4; ++i) p.stages[i] = {-1, 1.0f};
        p.stage_count = std::min<uint32_t>(s.num_stages, 4);
        for (uint32_t i = 0; i < p.stage_count; ++i) {
            float g = 1.0f;
            zo_exc_sensor_units_to_gain(&s.stages[i], e.codes[i], &g);
            p.stages[i] = {static_cast<int32_t>(s.stages[i].type), g};
        }
        sensor_units u{};
        u.coarse_integration = e.coarse;
        u.fine_integration = e.fine;
        u.analog_code = e.codes[0];
        u.digital_code = e.codes[1];
        u.line_length = st.descriptor.line_length_pixels;
        u.frame_length = st.descriptor.frame_length_lines;
        for (uint32_t i = 0; i < 4; ++i) u.stage_codes[i] = e.codes[i];
        // Every plan entry gets the same values, so a reader of any entry finds what the sensor
        // did.
        for (uint32_t i = 0; i < plan_entries; ++i) {
            r.parameters(k, i) = p;
            r.units(k, i) = u;
        }
        head.exposures[k].index = k;
        head.exposures[k].plan_count = 1;
    }
    head.exposure_count = n;
    head.flash_count = 0;
    if (st.current.flash_status != 0) {
        head.flash[0] = {st.current.flash_status, st.current.flash_power};
        head.flash_count = 1;
    }
    head.applied_flicker_mode = flicker_none;
}

}  // namespace sim
