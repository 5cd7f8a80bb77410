// White balance measured as rates over families the simulator draws at
// random with fixed seeds: cameras of other spectral designs, each with the
// characterization and locus its own golden sample gives under the module's
// fixed reference lights; scenes that one surface dominates with a neutral
// card beside it; lights along the locus from 2000 to 12 000 K, tri-band
// fluorescents and white LEDs; and sequences of two lights. The error is the
// angle between the estimated and the true white in camera RGB, beside grey
// world's: the channel sums over the unclipped cells of exposure 0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim/camera_module.h"
#include "sim/scene.h"

namespace sim {

// The white-balance tuning a draw runs with: the library's built-in values
// (no lux table, the built-in locus margin and band weights) or the simulated
// module's (sim/README.md lists where they differ). Both on the drawn
// camera's own locus.
enum class awb_family_tuning { builtin, module };

struct awb_family_light {
    light_kind kind = light_kind::daylight;
    double cct = 6504.0;  // the nominal CCT the spectrum is drawn at
    double lux = 1000.0;
};

// One camera, scene and light, and for a sequence the light before it.
struct awb_family_draw {
    module_spec module;
    view scene_view;  // lit by `light`
    awb_family_light light;
    awb_family_light before;  // the light of the first half of a sequence
    material dominant = material::foliage;
    double dominant_share = 0.0;
    material neutral = material::grey_18;
    double neutral_share = 0.0;
};

// The draw of a seed: every family at once, so that one seed names one case.
awb_family_draw draw_awb_family(uint64_t seed);

// A subject before a bright window on the simulator's own camera: a wall of
// a neutral grey lit by daylight (5000 to 7500 K, 300 to 3000 lux) or a lamp
// (2700 to 4000 K, 100 to 1000 lux); a window of sky across the top, a third
// to two thirds of the frame, 4 to 16 times brighter than the wall under the
// same light; and before it a face (light or dark skin) or a coloured
// subject. The estimates of such scenes flip between the wall's answer and
// the sky's. `neutral_share` is the wall's.
awb_family_draw draw_awb_backlit(uint64_t seed);

// A face before a coloured wall on the simulator's own camera: a wall of
// one colour (foliage, sky, sand, brick, sea or a saturated paint) under a
// lamp (2700 to 4000 K, 100 to 1000 lux) or daylight (5000 to 7500 K, 300 to
// 3000 lux); a face of light or dark skin, a fifth to a third of the
// frame's width, at 80 cm; and on half the draws a neutral card (grey_18,
// 36 or 60) on a tenth to a quarter of the frame beside it. Run with
// `awb_family_run::faces` so that the face is detected. `neutral_share` is
// the card's (0 without one), `dominant_share` the wall's.
awb_family_draw draw_awb_face_wall(uint64_t seed);

// The angle in degrees between two whites (R/G, 1, B/G) in camera RGB: the
// error the families measure.
double white_angle_deg(double r1, double b1, double r2, double b2);

// Record 260 and the records it travels with for a draw's camera.
std::vector<std::vector<uint8_t>> awb_family_records(const module_spec &module,
                                                     awb_family_tuning tuning);
std::vector<std::vector<uint8_t>> awb_family_records(const camera_module &module,
                                                     awb_family_tuning tuning);

struct awb_family_outcome {
    double error_deg = 0.0;         // the settled white point against the light's
    double grey_world_deg = 0.0;    // grey world on the same frame's grid
    double light_cct = 0.0;         // the CCT of the light's own spectrum
    bool within_cct_limits = true;  // the light lies inside the tuning's CCT limits
    // Sequences: the white point after the second light against a fresh
    // instance's under it (the angle between the two), 0 for a single light.
    double history_deg = 0.0;
};

// How a draw is run: frames under each light (60, two seconds, by default)
// and the statistics grid (the camera's own by default; a coarser one
// renders faster and shows white balance the same scene).
struct awb_family_run {
    int frames = 60;
    uint16_t grid_width = 80;
    uint16_t grid_height = 60;
    int subsamples = 3;
    bool lens_shading = true;  // off: a lens without fall-off, nothing for the ISP to correct
    bool faces = false;        // the camera's face detector on
};

// Runs a draw under its light; with `sequence` first under the light before
// and then under its own, beside a fresh instance under its own light.
awb_family_outcome run_awb_family(const awb_family_draw &d, awb_family_tuning tuning,
                                  const awb_family_run &how, bool sequence);

struct awb_family_rates {
    size_t draws = 0;
    size_t outside_limits = 0;  // reported apart, left out of the rest
    double median_deg = 0.0;
    double p95_deg = 0.0;
    double worse_than_grey_world_share = 0.0;  // more than 1 degree worse
    // Sequences: the largest and the 95th percentile of the history angle,
    // and the share of draws within 1 degree of a fresh instance.
    double worst_history_deg = 0.0;
    double p95_history_deg = 0.0;
    double within_1deg_of_fresh_share = 0.0;
};

awb_family_rates awb_family_rates_of(const std::vector<awb_family_outcome> &outcomes);

// The long run: `draws` draws from `first_seed` on, each with a neutral of at
// least a tenth in view, both tunings, single lights and sequences; a table
// of the rates to `out`. Returns 0.
int awb_families_long_run(std::FILE *out, int draws, uint64_t first_seed);

}  // namespace sim
