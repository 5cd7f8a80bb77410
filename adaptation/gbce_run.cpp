// The per-frame step: measure the frame, smooth what was measured, and build
// the gamma and tone-map tables from it.
#include <algorithm>
#include <cmath>
#include <optional>

#include "adaptation/gbce_state.h"
#include "adaptation/gbce_steps.h"
#include "toolkit/saturating_cast.h"

namespace {

using namespace zo;

// Lux of a frame whose default exposure carries no exposure record.
constexpr int32_t fallback_lux = 10;

// Only -1 asks for the tuned default. Other negative levels pass through and, failing the later
// tests for a level above 0, act like 0 there.
int32_t level_or_default(int32_t level, uint32_t tuned) {
    return level == -1 ? static_cast<int32_t>(tuned) : level;
}

// A missing, infinite or NaN lux becomes the fallback, and a negative one becomes 0, so the lux
// ramps receive a non-negative integer.
int32_t frame_lux(const zo::frame_view &frame) {
    const std::optional<float> lux = frame.lux();
    if (!lux || !std::isfinite(*lux)) return fallback_lux;
    return saturating_trunc<int32_t>(std::max(*lux, 0.0f));
}

// What one frame offers the measures: the frame and its exposures.
struct measured_frame {
    // Held by reference: the struct lives on the stack of measure_frame and must not outlive the
    // frame passed to it.
    const zo::frame_view &frame;
    uint32_t exposures;
    uint32_t default_exposure;
};

// The histogram of the exposure's frame analysis (its luma bins are read), or
// NULL when the frame has no analysis of that exposure.
const kvo_histogram *frame_histogram(const zo::frame_view &frame, uint32_t exposure) {
    const frame_analysis *analysis = frame.analysis(exposure);
    return analysis ? analysis->histogram : nullptr;
}

// A luma percentile of an exposure's analysis looked up once for all the
// fractions a step reads; without one every percentile reads 1, as
// analysis_percentile gives.
float luma_percentile(const zo::frame_view &frame, const frame_analysis *analysis, float fraction) {
    return analysis
               ? frame.percentile_f(percentile_slot_frame, analysis->luma_percentiles, fraction)
               : 1.0f;
}

// Results keep the order of config.fractions, which the gbce_p indices rely on. The bin count must
// come from the same exposure's histogram, since it bounds the values.
std::array<uint32_t, gbce_fraction_count> percentiles_of(const measured_frame &f, uint32_t exposure,
                                                         const gbce_config &config, uint32_t bins) {
    const frame_analysis *analysis = f.frame.analysis(exposure);
    std::array<uint32_t, gbce_fraction_count> p{};
    for (uint32_t k = 0; k < gbce_fraction_count; ++k)
        p[k] = gbce_percentile_bin(luma_percentile(f.frame, analysis, config.fractions[k]), bins);
    return p;
}

// One exposure of a two-exposure frame; false when it lacks its analysis or
// its exposure.
bool hdr_exposure(const measured_frame &f, uint32_t exposure, gbce_hdr_exposure *out) {
    const frame_analysis *analysis = f.frame.analysis(exposure);
    const kvo_histogram *h = analysis ? analysis->histogram : nullptr;
    // Has to precede the percentile lookups, which read the histogram's bin count.
    if (!gbce_histogram_usable(h)) return false;
    out->histogram = h;
    out->total_exposure = f.frame.total_exposure(exposure);
    out->low_percentile =
        gbce_percentile_bin(luma_percentile(f.frame, analysis, gbce_low_fraction), h->bins);
    out->high_percentile =
        gbce_percentile_bin(luma_percentile(f.frame, analysis, gbce_high_fraction), h->bins);
    // A zero total breaks the non-zero rule of gbce_hdr_exposure, so the exposure is refused even
    // though the other fields are already filled.
    return out->total_exposure != 0;
}

// Sets the exponent and gain that analyse_contrast and the dynamic tone map use later. One
// exposure needs only a gain from its grid; two give both values from their histograms; three or
// more keep the defaults of 1 and still succeed.
result_code drive_tone_map(const measured_frame &f, const gbce_face *face, float target_mean,
                           gbce_frame_values *values) {
    if (f.exposures == 1) {
        values->exponent = 1.0f;
        const rgbs_grid *grid = f.frame.rgbs(f.default_exposure);
        return gbce_grid_gain(grid, target_mean, &values->gain) ? result_ok : result_bad_data;
    }
    if (f.exposures == 2) {
        gbce_hdr_exposure short_exposure{}, long_exposure{};
        if (!hdr_exposure(f, 0, &short_exposure) || !hdr_exposure(f, 1, &long_exposure))
            return result_bad_data;
        gbce_hdr_drive(short_exposure, long_exposure, face, target_mean, values);
        return result_ok;
    }
    // A frame without exposures has no statistics to drive the map.
    return f.exposures == 0 ? result_bad_data : result_ok;
}

result_code analyse_contrast(gbce_state *g, const measured_frame &f, int32_t lux, float ev_shift,
                             gbce_frame_values *values, gbce_measures *measures) {
    const gbce_config &config = g->config;
    const kvo_histogram *h = frame_histogram(f.frame, f.default_exposure);
    if (!gbce_histogram_usable(h)) return result_bad_data;
    auto p = percentiles_of(f, f.default_exposure, config, h->bins);
    // The exponent exceeds 1 only if drive_tone_map has raised it, so that call must come first.
    // The percentiles are then moved into the compressed domain, so that the points are measured
    // on the tones the gamma table will receive.
    if (values->exponent > 1.0f) {
        // Only a two-exposure frame is compressed: exposure 0 was analysed.
        const kvo_histogram *h0 = frame_histogram(f.frame, 0);
        if (!gbce_histogram_usable(h0)) return result_bad_data;
        const uint32_t total0 = f.frame.total_exposure(0);
        const double ratio =
            total0 == 0 ? 0.0
                        : static_cast<double>(f.frame.total_exposure(f.default_exposure)) / total0;
        // Exposure 0's percentiles are scaled to its own bin count, which may differ from the
        // default exposure's.
        const auto p0 = percentiles_of(f, 0, config, h0->bins);
        gbce_compress_percentiles(p, p0, ratio, values->exponent, values->gain);
    }
    gbce_measure_points(config, g->knees, p, lux, ev_shift, values, measures);
    return result_ok;
}

// Runs in a fixed order: faces, tone-map drive, contrast, smoothing, records. An error returns
// before smoothing, so a refused frame adds nothing to the filters or the debug rings, though the
// stored face area may already have been updated.
result_code measure_frame(gbce_state *g, const zo::frame_view &frame, int32_t level,
                          int32_t tone_map_level, float ev_shift, float target_mean,
                          gbce_frame_values *values) {
    const uint32_t exposures = frame.exposure_count();
    // Half the count picks the default exposure: 0 for a single exposure, 1 (the longer) for a
    // pair.
    const measured_frame f{frame, exposures, exposures / 2};
    const int32_t lux = frame_lux(frame);

    std::array<gbce_face, gbce_max_faces> faces{};
    // The count is capped again so that the span below cannot reach past the array.
    const uint32_t face_count =
        std::min(gbce_frame_faces(frame, faces.data(), gbce_max_faces), gbce_max_faces);
    const gbce_face *largest = gbce_largest_face({faces.data(), face_count});
    values->face_weight = gbce_face_weight(g->config.curve_count, largest,
                                           frame.from_ae().face_hold != 0, &g->face_area);

    if (tone_map_level == 2)
        if (const result_code rc = drive_tone_map(f, largest, target_mean, values)) return rc;
    // Stays zero-initialised when level is 0 or less, and is still written to the record below.
    gbce_measures measures;
    if (level > 0)
        if (const result_code rc = analyse_contrast(g, f, lux, ev_shift, values, &measures))
            return rc;

    // Copied before gbce_smooth overwrites the values in place; the records need the raw
    // measurements.
    const gbce_frame_values unfiltered = *values;
    gbce_smooth(g, frame.timestamp_us(), values);
    gbce_write_frame_records(g, unfiltered, measures, lux);
    gbce_record_history(g, unfiltered);
    return result_ok;
}

// The order matters: both straightening steps read the stretched entries, the face curve blends
// over their result, and the split at the end needs the finished gamma table because it replaces
// it with the base gamma.
void build_tables(gbce_state *g, const gbce_curve_choice &choice, int32_t tone_map_level,
                  const gbce_frame_values &values, float target_mean) {
    const gbce_config &config = g->config;
    std::span<float, gbce_table_size> gamma(g->gamma_lut);
    gbce_stretch_curves(config, choice, gamma);
    gbce_straighten_shadows(choice.black_index, gamma);
    gbce_straighten_highlights(choice.white_index, gamma);
    // The face curve is the fourth one, so a configuration with three curves or fewer has none to
    // blend.
    if (values.face_weight > 0.0f && config.curve_count > 3)
        gbce_apply_face_curve(config.curves[3], config.curve_length, values.face_weight, gamma);

    std::span<float, gbce_table_size> tone_map(g->tone_map_lut);
    if (tone_map_level == 2) {
        // The limits apply to the smoothed values, just before use: an exponent of 0.8 becomes 1
        // and a gain of 0 becomes 0.0001.
        const float exponent = std::clamp(values.exponent, 1.0f, 5.0f);
        const float gain = std::clamp(values.gain, 1e-4f, 256.0f);
        gbce_dynamic_tone_map(exponent, gain, target_mean, tone_map);
    } else if (tone_map_level > 0 && config.base_gamma_resampled) {
        gbce_split_tone_map(config.base_gamma, gamma, tone_map);
    }
}

// The results point into the state instead of holding copies, and all three channels share one
// table. The next run overwrites what they point to, and they are valid only as long as the state
// is.
void publish(gbce_state *g, int32_t tone_map_level) {
    tone_results &r = g->results;
    r.gamma_lut_r = r.gamma_lut_g = r.gamma_lut_b = g->gamma_lut.data();
    r.gamma_lut_size = g->config.gamma_lut_length;
    const bool tone_map = tone_map_level > 0;
    r.tone_map_lut = tone_map ? g->tone_map_lut.data() : nullptr;
    r.tone_map_lut_size = tone_map ? gbce_table_size : 0;
}

}  // namespace

result_code gbce_run_frame(gbce_state *gbce, const zo::frame_view &frame,
                           const tone_run_input *input) {
    // Comes before the configuration is read. A state without curves is refused, as there would be
    // nothing to build the gamma table from.
    if (!input || !gbce || gbce->config.curve_count == 0) return result_bad_argument;
    const gbce_config &config = gbce->config;
    const int32_t level = level_or_default(input->gbce_level, config.default_level);
    const int32_t tone_map_level =
        level_or_default(input->tone_map_level, config.default_tone_map_level);
    const float target_mean = gbce_target_mean(config.tone_map_target_bias);

    // Without a frame the curve is stretched over the whole table.
    gbce_frame_values values;
    if (frame.present()) {
        const result_code rc = measure_frame(gbce, frame, level, tone_map_level, input->ev_shift,
                                             target_mean, &values);
        // Returning here skips the table building and publishing, so the tables and results of the
        // previous run stay in place. All records go, including the choice records, because no
        // curve is chosen for this frame.
        if (rc != result_ok) {
            gbce_delete_records(gbce, false);
            return rc;
        }
    } else {
        // Only the frame's records are removed; the choice records are rewritten just below from
        // the default values.
        gbce_delete_records(gbce, true);
    }
    const gbce_curve_choice choice = gbce_choose_curve(config, level, values);
    gbce_write_choice_records(gbce, choice);
    build_tables(gbce, choice, tone_map_level, values, target_mean);
    // Follows build_tables, so the published pointers refer to tables that are already complete
    // for this call.
    publish(gbce, tone_map_level);
    return result_ok;
}

extern "C" result_code gbce_run(atbx_frame *frame, const tone_run_input *input, gbce_state *gbce) {
    return gbce_run_frame(gbce, zo::frame_view(frame), input);
}
