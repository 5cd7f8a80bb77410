// A run summed up frame by frame: what run::summary() says of a run it keeps,
// and what the program says of one it streams to its files without keeping
// it, from the same counts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "sim/run.h"

namespace sim {

class run_summary {
public:
    void add(const frame_record &f);
    int frames() const { return frames_; }

    // A line per module, as run::summary() gives them; the tone line names
    // `tone_module`, the one the tuning selected.
    std::vector<module_summary> modules(const std::string &tone_module) const;
    // What auto exposure said of itself: from which frame on it reported
    // itself converged, its final distance and how often the exposure it
    // asked for turned back by more than a sensor step (1 %); empty without
    // its results.
    std::string ae_report() const;
    // The flicker of the light, the mode auto exposure decided and from when
    // it held, and the bands before and after; empty when neither the light
    // flickers nor a mode was decided.
    std::string flicker_report() const;

private:
    int frames_ = 0;
    int accepted_ = 0;
    int ae_ = 0, awb_ = 0, af_ = 0, tone_ = 0, pa_ = 0, sa_ = 0, dsd_ = 0, scd_ = 0;
    convergence_count ae_target_{run::ae_target_band_ev};
    convergence_count grey_{run::ae_target_band_ev};  // its final error alone is told
    convergence_count awb_error_{run::awb_band};
    convergence_count af_error_{run::af_band};
    convergence_count lux_error_{run::lux_band_ev};
    convergence_count tone_settle_{0.002};
    std::optional<float> last_tone_mid_;  // the tone output at half the input
    int32_t last_scene_mode_ = 0;
    int cuts_ = 0;
    double score_at_cuts_ = 0.0, score_elsewhere_ = 0.0;
    int scored_cuts_ = 0, scored_elsewhere_ = 0;

    // Auto exposure's own verdicts.
    int ae_last_unconverged_ = -1, ae_last_frame_ = -1, ae_turns_ = 0, ae_direction_ = 0;
    double ae_previous_total_ = 0.0;
    float ae_distance_ = 0.0f;

    // Flicker: the final run of one decided mode starts at mode_from_ (one
    // past the frame when that frame had no mode); the bands' peaks before it
    // and from two frames after its start.
    double light_hz_ = 0.0;
    double mode_ = 0.0;
    size_t mode_from_ = 0;
    double band_peak_ = 0.0, band_peak_before_ = 0.0, band_peak_after_ = 0.0;
};

}  // namespace sim
