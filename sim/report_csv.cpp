/*
 * Formats each frame as one row of comma-separated text, below a header written when the file is
 * opened. Header and row are tied by position alone, so a column has to be added, moved or removed
 * in both the constructor and add(). Values that may be missing go through number(), mostly by way
 * of cell(), which picks a field out of an optional result. Write errors do not stop a row; they
 * stay in the stream's error state until good() or finish() asks.
 */
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "sim/report.h"

namespace sim {

namespace {

// Every missing value is an empty cell: a module without a result, a value
// that is not a number, and the scene detector's -1 of a frame it could not
// score.
void number(std::FILE *f, double v) {
    // The comma goes out in both cases, so a missing value keeps the later columns in place. Six
    // significant digits are kept: 1234567.8 is written as 1.23457e+06.
    if (std::isfinite(v))
        std::fprintf(f, ",%.6g", v);
    else
        std::fputs(",", f);
}

template <typename T, typename F>
void cell(std::FILE *f, const module_output<T> &out, F value) {
    // The function is called only when there is a result, so the lambdas in add() need no check of
    // their own; NAN makes number() leave the cell empty.
    number(f, out.value ? static_cast<double>(value(*out.value)) : NAN);
}

// The same for a plain optional, such as the toolbox sample, which carries no result code.
template <typename T, typename F>
void cell(std::FILE *f, const std::optional<T> &value, F field) {
    number(f, value ? static_cast<double>(field(*value)) : NAN);
}

// NaN fails the comparison as well and so also ends as an empty cell.
double score(float s) {
    return s >= 0.0f ? double(s) : NAN;
}

}  // namespace

// When the file does not open, the handle stays null: add() then does nothing and good() returns
// false.
csv_report::csv_report(const std::string &path) : file_(std::fopen(path.c_str(), "w")) {
    if (!file_) return;
    std::FILE *f = file_.get();
    std::fputs(
        "frame,timestamp_us,cut,statistics_rc,truth_lux,truth_reflected_lux,truth_cct,truth_r_g,"
        "truth_b_g,target_total_exposure,own_target_total_exposure,truth_current_average,"
        "truth_target_average,ae_error_ev,focus_position,flicker_hz,exposure_time_us,analog_gain,"
        "digital_gain,total_exposure,lens_position,flash_status,ae_rc,ae_total,ae_converged,"
        "ae_distance_ev,ae_target_average,ae_lux,ae_flicker_mode,awb_rc,awb_r_g,awb_b_g,awb_cct,"
        "awb_error,af_rc,af_status,af_focus_distance_mm,af_next_lens_position,af_lens_action,"
        "af_error,tone_rc,tone_gamma_mid,tone_map_mid_gain,pa_rc,pa_gain_r,pa_gain_b,sa_rc,"
        "sa_updated,dsd_rc,scene_mode,scd_rc,scd_raw,scd_smoothed,truth_pan_cells,toolbox_lux,"
        "toolbox_filtered_lux,toolbox_low_light,motion_luminance,motion_luminance_filtered,"
        "motion_contrast,band_amplitude,picture_level,iris_drive,iris_transmission,"
        "ae_iris_command,ae_iris_position,lux_error_ev\n",
        f);
}

// Writes the fields in the header's order. Result codes are printed even when their module gave no
// value, so a row can show a code followed by empty cells.
void csv_report::add(const frame_record &x) {
    if (!file_) return;
    std::FILE *f = file_.get();
    const frame_truth &t = x.truth;
    // One exposure per row: of a frame with several, only the first is recorded.
    const exposure_setting &e = x.applied.exposures[0];
    // The row's first field has no comma before it; all later ones bring their own. The cast
    // matches %llu whatever type the platform uses for 64-bit integers.
    std::fprintf(f, "%d,%llu,%d,%d", x.frame, static_cast<unsigned long long>(x.timestamp_us),
                 t.cut ? 1 : 0, x.statistics);
    // Seven columns, truth_lux to own_target_total_exposure; the order of this list is the order
    // in the file.
    for (double v : {t.lux, t.reflected_lux, t.cct, t.r_g, t.b_g, t.target_total_exposure,
                     value_of(x, series::exposure_own_target)})
        number(f, v);
    // A toolbox sample can be present without metering, in which case its averages are left empty.
    cell(f, x.toolbox, [](const toolbox_sample &a) {
        return a.metered ? double(a.metering.current_average) : NAN;
    });
    cell(f, x.toolbox, [](const toolbox_sample &a) {
        return a.metered ? double(a.metering.target_average) : NAN;
    });
    number(f, ae_target_error_ev(x));
    for (double v : {t.focus_position, t.flicker_hz, e.time_us, double(e.analog_gain),
                     double(e.digital_gain), e.total()})
        number(f, v);
    std::fprintf(f, ",%d,%u", x.applied.lens_position, x.applied.flash_status);
    std::fprintf(f, ",%d", x.ae.rc);
    cell(f, x.ae, [](const ae_sample &a) { return a.total(); });
    cell(f, x.ae, [](const ae_sample &a) { return a.converged ? 1 : 0; });
    cell(f, x.ae, [](const ae_sample &a) { return a.distance_ev; });
    // A negative average marks a missing value and is not written as a number.
    cell(f, x.ae, [](const ae_sample &a) {
        return a.target_average >= 0.0f ? double(a.target_average) : NAN;
    });
    cell(f, x.ae, [](const ae_sample &a) { return a.lux; });
    cell(f, x.ae, [](const ae_sample &a) { return a.flicker_mode; });
    std::fprintf(f, ",%d", x.awb.rc);
    cell(f, x.awb, [](const awb_sample &a) { return a.final_r_g; });
    cell(f, x.awb, [](const awb_sample &a) { return a.final_b_g; });
    cell(f, x.awb, [](const awb_sample &a) { return a.cct; });
    number(f, awb_error(x));
    std::fprintf(f, ",%d", x.af.rc);
    cell(f, x.af, [](const af_sample &a) { return a.status; });
    cell(f, x.af, [](const af_sample &a) { return a.focus_distance_mm; });
    cell(f, x.af, [](const af_sample &a) { return a.next_lens_position; });
    cell(f, x.af, [](const af_sample &a) { return a.lens_action; });
    number(f, af_error(x));
    std::fprintf(f, ",%d", x.tone.rc);
    cell(f, x.tone, [](const tone_sample &a) { return a.gamma_mid; });
    cell(f, x.tone, [](const tone_sample &a) { return a.tone_map_mid_gain(); });
    std::fprintf(f, ",%d", x.pa.rc);
    // Entry 1 goes to the pa_gain_r column and entry 2 to pa_gain_b; entry 0 is not reported.
    cell(f, x.pa, [](const pa_sample &a) { return a.color_gains[1]; });
    cell(f, x.pa, [](const pa_sample &a) { return a.color_gains[2]; });
    std::fprintf(f, ",%d", x.sa.rc);
    cell(f, x.sa, [](const sa_sample &a) { return a.updated ? 1 : 0; });
    std::fprintf(f, ",%d", x.dsd.rc);
    cell(f, x.dsd, [](int32_t m) { return m; });
    std::fprintf(f, ",%d", x.scd.rc);
    cell(f, x.scd, [](const scd_results &a) { return score(a.raw_score); });
    cell(f, x.scd, [](const scd_results &a) { return score(a.smoothed_score); });
    number(f, t.pan_cells);
    cell(f, x.toolbox, [](const toolbox_sample &a) { return a.lux; });
    cell(f, x.toolbox, [](const toolbox_sample &a) { return a.filtered_lux; });
    cell(f, x.toolbox, [](const toolbox_sample &a) { return a.low_light ? 1 : 0; });
    cell(f, x.toolbox, [](const toolbox_sample &a) { return a.motion_luminance; });
    cell(f, x.toolbox, [](const toolbox_sample &a) { return a.filtered_motion_luminance; });
    cell(f, x.toolbox, [](const toolbox_sample &a) { return a.motion_contrast; });
    number(f, t.band_amplitude);
    number(f, t.picture_level);
    std::fprintf(f, ",%d", x.applied.iris_drive);
    number(f, x.applied.iris_transmission);
    cell(f, x.ae, [](const ae_sample &a) { return a.iris_command; });
    cell(f, x.ae, [](const ae_sample &a) { return a.iris_position; });
    number(f, lux_error_ev(x));
    std::fputs("\n", f);
}

bool csv_report::good() const {
    // The error flag stays set once a write fails, so this covers all earlier rows, but not text
    // still waiting in the stream's buffer.
    return file_ && !std::ferror(file_.get());
}

bool csv_report::finish() {
    // Buffered text may fail only when it is flushed, so this result, rather than good(), settles
    // whether the file is complete.
    return close_written(file_);
}

}  // namespace sim
