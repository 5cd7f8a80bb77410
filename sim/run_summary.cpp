/*
 * Folds frame records into counters, convergence counts and a few remembered values, and formats
 * those as report lines on request. add() gathers all the state and needs the frames in run order,
 * because tone changes, exposure turns and flicker runs each compare a frame with an earlier one.
 * modules(), ae_report() and flicker_report() only read that state, so they can be called after
 * any frame and describe the frames added so far.
 */
#include "sim/run_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sim {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const char *plural(int n) {
    return n == 1 ? "" : "s";
}

// "results on W of N frames" and how `subject` converged against a band of
// `band` in `unit`. A run without any error to judge says so instead of
// printing one.
std::string convergence_line(const char *name, int with, int frames, const convergence_count &error,
                             double band, const char *unit, const char *subject) {
    char text[320];
    if (with == 0) {
        std::snprintf(text, sizeof text, "%-5s no results on %d frames", name, frames);
        return text;
    }
    const int at = std::snprintf(text, sizeof text, "%-5s results on %d of %d frames; %s", name,
                                 with, frames, subject);
    // snprintf returns the length the text needed, not what it wrote, so the name and subject must
    // stay short enough for this first part to fit; otherwise the subtraction would wrap.
    const size_t room = sizeof text - static_cast<size_t>(at);
    const int converge = error.frames_to_converge();
    // Only the last frame's error decides this. It is tested before the count because NaN counts
    // as outside the band, so such a run would otherwise read as not converged with a NaN error.
    if (std::isnan(error.last())) {
        std::snprintf(text + at, room, " had no truth to be judged against");
    } else if (converge == never_converged) {
        std::snprintf(text + at, room, " did not converge (band %g %s), final error %+.3f %s", band,
                      unit, error.last(), unit);
    } else {
        std::snprintf(text + at, room,
                      " converged after %d frame%s (band %g %s), final error %+.3f %s", converge,
                      plural(converge), band, unit, error.last(), unit);
    }
    return text;
}

}  // namespace

void run_summary::add(const frame_record &f) {
    // i is this frame's zero-based index, while frames_ already includes it.
    const int i = frames_++;
    accepted_ += f.statistics == result_ok;
    ae_ += f.ae.value.has_value();
    awb_ += f.awb.value.has_value();
    af_ += f.af.value.has_value();
    tone_ += f.tone.value.has_value();
    pa_ += f.pa.value.has_value();
    sa_ += f.sa.value.has_value();
    dsd_ += f.dsd.value.has_value();
    scd_ += f.scd.value.has_value();

    // Every frame is handed on, even when its error is NaN, so that the counts stay in step with
    // the frame numbers.
    ae_target_.add(ae_target_error_ev(f));
    grey_.add(ae_error_ev(f));
    awb_error_.add(awb_error(f));
    af_error_.add(af_error(f));
    lux_error_.add(lux_error_ev(f));
    const std::optional<float> tone_mid = tone_mid_output(f);
    // The first frame has nothing before it, so its change is NaN and counts as outside the
    // tolerance. A frame without a tone output does the same to itself and to the frame after it.
    tone_settle_.add(tone_change(i ? last_tone_mid_ : std::nullopt, tone_mid));
    last_tone_mid_ = tone_mid;
    // A frame without a result resets this, so the summary shows the last frame's mode and not the
    // last one reported.
    last_scene_mode_ = f.dsd.value.value_or(dsd_mode_none);

    cuts_ += f.truth.cut;
    const double score = scd_score(f);
    // A single NaN added to a sum would spoil its mean for the rest of the run, so unscored frames
    // are left out of both sum and divisor.
    if (!std::isnan(score)) {
        (f.truth.cut ? score_at_cuts_ : score_elsewhere_) += score;
        ++(f.truth.cut ? scored_cuts_ : scored_elsewhere_);
    }

    // Frames without AE results are skipped here, so the next total is compared with the last one
    // reported, across the gap.
    if (f.ae.value) {
        const ae_sample &a = *f.ae.value;
        ae_last_frame_ = f.frame;
        if (!a.converged) ae_last_unconverged_ = f.frame;
        ae_distance_ = a.distance_ev;
        const double total = a.total();
        if (ae_previous_total_ > 0.0 && total > 0.0 &&
            std::fabs(std::log2(total / ae_previous_total_)) >= 0.015) {
            // A turn is a step against the last counted direction. Totals of 1000, 1100, 1050 go
            // up, then down by 0.067 EV: one turn. A step from 1000 to 1010 is 0.014 EV, below the
            // threshold, and leaves the direction as it was.
            const int d = total > ae_previous_total_ ? 1 : -1;
            if (ae_direction_ != 0 && d != ae_direction_) ++ae_turns_;
            ae_direction_ = d;
        }
        ae_previous_total_ = total;
    }

    light_hz_ = f.truth.flicker_hz;
    const double mode = value_of(f, series::flicker_mode);
    const double band = f.truth.band_amplitude;
    const size_t at = static_cast<size_t>(i);
    // A frame without a mode ends every run; one with the mode before goes on
    // with it.
    if (std::isnan(mode) || !(i > 0 && mode == mode_)) {
        // A run of one mode starts here. With modes 0, 0, 1, 1, 1 and bands 0.2, 0.3, 0.25, 0.1,
        // 0.02, frame 2 sets the start to 2 and the peak before to 0.3; only frame 4 then counts
        // as after, giving 0.02.
        mode_from_ = std::isnan(mode) ? at + 1 : at;
        // A frame without a mode lies before the next run's start, so its own band belongs to the
        // peak before; a frame that starts a run is left out of it.
        band_peak_before_ = std::isnan(mode) ? std::max(band_peak_, band) : band_peak_;
        band_peak_after_ = 0.0;
    } else if (at >= mode_from_ + 2) {
        // The run's first two frames are in neither peak reported for it, though they count as
        // before if the mode changes again.
        band_peak_after_ = std::max(band_peak_after_, band);
    }
    // Updated after the branch above, which needs the peak of the earlier frames alone.
    band_peak_ = std::max(band_peak_, band);
    mode_ = mode;
}

std::vector<module_summary> run_summary::modules(const std::string &tone_module) const {
    const int n = frames_;
    std::vector<module_summary> out;
    const auto add = [&out](const char *name, int with, int converge, double error,
                            std::string line) {
        module_summary m;
        m.module = name;
        m.frames_with_results = with;
        m.frames_to_converge = converge;
        m.final_error = error;
        m.line = std::move(line);
        out.push_back(std::move(m));
    };
    const auto judged = [&](const char *name, int with, const convergence_count &error, double band,
                            const char *unit, const char *subject) {
        add(name, with, error.frames_to_converge(), error.last(),
            convergence_line(name, with, n, error, band, unit, subject));
    };
    // One buffer serves all the lines below. add() takes its line as a std::string, so the text is
    // copied before the next snprintf overwrites it.
    char text[320];

    std::snprintf(text, sizeof text, "%-5s accepted on %d of %d frames", "stats", accepted_, n);
    // never_converged and NaN mark a line that has a count but nothing to judge.
    add("stats", accepted_, never_converged, nan, text);

    // Exposure and focus are judged on the sensor and the lens, which always
    // have a setting; the others on what the module returned.
    // Auto exposure against the target its own metering sets for the frame,
    // with the 18 %-grey exposure beside it as a reference.
    std::string ae_line = convergence_line("AE", ae_, n, ae_target_, run::ae_target_band_ev, "EV",
                                           "the exposure against AE's own target");
    if (!std::isnan(grey_.last())) {
        std::snprintf(text, sizeof text, "; 18 %% grey reference %+.3f EV", grey_.last());
        ae_line += text;
    }
    add("AE", ae_, ae_target_.frames_to_converge(), ae_target_.last(), ae_line);
    judged("AWB", awb_, awb_error_, run::awb_band, "relative", "the white point");
    judged("AF", af_, af_error_, run::af_band, "lens positions", "the lens");
    // The lux estimate is part of AE's results, hence AE's frame count.
    judged("lux", ae_, lux_error_, run::lux_band_ev, "EV",
           "the estimate against the reflected light");

    const auto presence = [&](const char *name, int with) {
        std::snprintf(text, sizeof text, "%-5s results on %d of %d frames", name, with, n);
        add(name, with, never_converged, nan, text);
    };
    // A settled run has a tone output on its last frame, as a missing one would give a NaN change,
    // so the 0.0 fallback below is not what gets printed.
    const int settle = tone_settle_.frames_to_converge();
    if (tone_ == 0)
        std::snprintf(text, sizeof text, "%-5s no results on %d frames", "tone", n);
    else if (settle == never_converged)
        std::snprintf(text, sizeof text, "%-5s results on %d of %d frames (%s); did not settle",
                      "tone", tone_, n, tone_module.c_str());
    else
        std::snprintf(text, sizeof text,
                      "%-5s results on %d of %d frames (%s); settled after %d frame%s, final "
                      "output at half input %.3f",
                      "tone", tone_, n, tone_module.c_str(), settle, plural(settle),
                      last_tone_mid_ ? double(*last_tone_mid_) : 0.0);
    add("tone", tone_, settle, nan, text);
    presence("PA", pa_);
    presence("SA", sa_);

    std::snprintf(text, sizeof text, "%-5s results on %d of %d frames, final scene mode 0x%x",
                  "DSD", dsd_, n, static_cast<unsigned>(n ? last_scene_mode_ : 0));
    add("DSD", dsd_, never_converged, nan, text);

    if (scd_ == 0) {
        std::snprintf(text, sizeof text, "%-5s no results on %d frames (%d cuts)", "SCD", n, cuts_);
    } else {
        // The divisors count scored frames, and each branch below divides only by one it has found
        // to be nonzero.
        const int c = scored_cuts_, e = scored_elsewhere_;
        // Means over frames that exist only.
        const int at =
            std::snprintf(text, sizeof text, "%-5s results on %d of %d frames", "SCD", scd_, n);
        const size_t room = sizeof text - static_cast<size_t>(at);
        if (c && e)
            std::snprintf(text + at, room, ", mean score %.3f at %d cut%s, %.3f elsewhere",
                          score_at_cuts_ / c, c, plural(c), score_elsewhere_ / e);
        else if (c)
            std::snprintf(text + at, room, ", mean score %.3f at %d cut%s", score_at_cuts_ / c, c,
                          plural(c));
        else if (e)
            std::snprintf(text + at, room, ", no cuts, mean score %.3f", score_elsewhere_ / e);
    }
    add("SCD", scd_, never_converged, nan, text);
    return out;
}

std::string run_summary::ae_report() const {
    if (ae_ == 0) return {};
    char from[64], text[160];
    // If the last unconverged frame was 11 and results go on to 40, this reports convergence from
    // frame 12. If no frame was unconverged, the initial -1 gives frame 0; the early return keeps
    // that -1 from matching an equally unset last frame.
    if (ae_last_unconverged_ == ae_last_frame_)
        std::snprintf(from, sizeof from, "not converged on the last frame");
    else
        std::snprintf(from, sizeof from, "converged from frame %d", ae_last_unconverged_ + 1);
    std::snprintf(text, sizeof text, "AE    reported itself %s, final distance %+.3f EV, %d turn%s",
                  from, double(ae_distance_), ae_turns_, plural(ae_turns_));
    return text;
}

std::string run_summary::flicker_report() const {
    const double mode = frames_ ? mode_ : 0.0;
    // Written as a negation so that a NaN mode, left by a last frame without one, counts as
    // undecided. If the light does flicker, that NaN matches neither comparison below and prints
    // as none.
    if (light_hz_ <= 0.0 && !(mode > 0.0)) return {};
    const char *name = mode == 1.0 ? "50 Hz" : mode == 2.0 ? "60 Hz" : "none";
    char text[200];
    std::snprintf(text, sizeof text,
                  "flicker light %g Hz; AE decided %s from frame %zu; bands up to %.4f before, "
                  "%.4f after",
                  light_hz_, name, frames_ ? mode_from_ : 0, band_peak_before_, band_peak_after_);
    return text;
}

}  // namespace sim
